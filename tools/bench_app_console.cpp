// bench-app console: the Debug tab's cost per line as its console grows, each batch timed against a
// console that never grows.
#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <limits>
#include <vector>

#include "bench_app.h"
#include "bench_app_traffic.h"
#include "bench_stats.h"
#include "debug_tab.h"
#include "main_window.h"
#include "process_stats.h"
#include "window_parts.h"

namespace bench_app {

namespace {

using bench_stats::median;

// Growth of the per-line cost over a run, against its cost at the start, that the fitted line may
// show at the upper end of its 95 % interval: noise allowed, growth not.
constexpr double CONSOLE_TARGET_GROWTH = 0.5;
// The slope is told per this many lines held.
constexpr double LINES_PER_SLOPE_UNIT = 1000.0;
constexpr qint64 CONSOLE_GIVE_UP_MS = 15 * 60 * 1000;

struct ConsoleRun
{
    // One point per batch: the lines held at the batch's middle, and its cost per line in µs.
    std::vector<bench_stats::Point> batches;
    // The gauge's cost per line in µs, timed right after each batch.
    std::vector<double> gauge_us;
    int lines = 0;
    double total_s = 0;
    bool gave_up = false;
};

// One run on a fresh window, so every run starts from an empty console.
ConsoleRun console_run(int target_lines)
{
    MainWindow window;
    show_logging(window);
    // The speed gauge: the same kind of batch in a second window whose console is emptied before
    // each one, so it never grows.
    MainWindow gauge;
    show_logging(gauge);
    // Found before the clock starts, so that no look-up is timed.
    DebugTab &window_tab = *WindowParts(window).debug_tab();
    DebugTab &gauge_tab = *WindowParts(gauge).debug_tab();
    QTextEdit *const gauge_console = WindowParts(gauge).debug_console();

    ConsoleRun run;
    TrafficFeed feed;
    TrafficFeed gauge_feed;
    QElapsedTimer clock;
    clock.start();
    const auto time_batch = [&clock](TrafficFeed &traffic, DebugTab &target, int limit, int &held) {
        const int before = held;
        const qint64 start_ns = clock.nsecsElapsed();
        held = traffic.append(target, CONSOLE_BATCH_LINES, limit);
        QApplication::processEvents();
        return double(clock.nsecsElapsed() - start_ns) / 1e3 / (held - before);
    };
    int gauge_lines = 0;
    // Each batch's time includes the event loop's run after it: the layout and painting it caused.
    while (run.lines < target_lines) {
        const int before = run.lines;
        const double batch_us = time_batch(feed, window_tab, target_lines, run.lines);
        gauge_console->clear();
        QApplication::processEvents();
        const double gauge_us = time_batch(gauge_feed, gauge_tab, std::numeric_limits<int>::max(), gauge_lines);
        run.batches.push_back({(before + run.lines) / 2.0, batch_us});
        run.gauge_us.push_back(gauge_us);
        if (clock.elapsed() > CONSOLE_GIVE_UP_MS) {
            run.gave_up = true;
            break;
        }
    }
    run.total_s = double(clock.nsecsElapsed()) / 1e9;

    // The mean cost against the gauge per tenth of the run shows in the details where any growth sets in.
    constexpr int CURVE_STEPS = 10;
    QString curve;
    for (int step = 0; step < CURVE_STEPS; ++step) {
        const size_t from = run.batches.size() * size_t(step) / CURVE_STEPS;
        const size_t to = run.batches.size() * size_t(step + 1) / CURVE_STEPS;
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += run.batches[i].y / run.gauge_us[i];
        curve += QStringLiteral(" %1").arg(to > from ? sum / double(to - from) : 0.0, 0, 'f', 2);
    }
    std::fprintf(
        stderr,
        "console (%s): %d lines (%d blocks) in %.2f s, RSS %lld kB%s; cost per line against the gauge, per tenth:%s\n",
        qPrintable(platform_name()), run.lines, WindowParts(window).debug_console()->document()->blockCount(),
        run.total_s, process_stats::status_kib("VmRSS"), run.gave_up ? " (gave up before the end)" : "",
        qPrintable(curve));
    return run;
}

} // namespace

int run_console(int argc, char **argv, int target_lines, int runs)
{
    QApplication app(argc, argv);
    std::vector<ConsoleRun> done;
    std::vector<double> gauges;
    std::vector<double> totals;
    for (int i = 0; i < runs && (done.empty() || !done.back().gave_up); ++i) {
        done.push_back(console_run(target_lines));
        gauges.insert(gauges.end(), done.back().gauge_us.begin(), done.back().gauge_us.end());
        totals.push_back(done.back().total_s);
    }
    const bool gave_up = done.back().gave_up;
    const int lines = done.back().lines;
    // Each batch over the gauge timed next to it, times the gauge's median: the cost per line at the
    // machine's usual speed. The machine's speed drifts by a third within seconds; this cancels it.
    const double gauge_median = median(gauges);
    std::vector<bench_stats::Point> batches;
    std::vector<bench_stats::Point> raw;
    std::vector<bench_stats::Fit> run_fits;
    for (size_t r = 0; r < done.size(); ++r) {
        std::vector<bench_stats::Point> steady;
        for (size_t i = 0; i < done[r].batches.size(); ++i)
            steady.push_back({done[r].batches[i].x, done[r].batches[i].y / done[r].gauge_us[i] * gauge_median});
        batches.insert(batches.end(), steady.begin(), steady.end());
        raw.insert(raw.end(), done[r].batches.begin(), done[r].batches.end());
        run_fits.push_back(bench_stats::fit(steady));
        std::fprintf(stderr,
                     "console run %zu: %.1f µs/line at the start, slope %.3f µs per 1,000 lines held (against the "
                     "gauge, median %.1f µs/line)\n",
                     r + 1, run_fits.back().intercept, run_fits.back().slope * LINES_PER_SLOPE_UNIT,
                     median(done[r].gauge_us));
    }
    const bench_stats::Fit raw_fit = bench_stats::fit(raw);
    std::fprintf(stderr, "console, wall time alone: %.1f µs/line at the start, %.1f at %d\n", raw_fit.at(0),
                 raw_fit.at(lines), lines);
    // All runs' batches in one line: every run spans the same lines held, so its slope is the mean of
    // the runs' own. Its interval comes from how far those differ, not from the batches' scatter:
    // batches of one run share the machine's state of the moment and are no independent samples.
    bench_stats::Fit fit = bench_stats::fit(batches);
    fit.slope_margin = bench_stats::slope_margin_between(run_fits);
    const double start_us = fit.at(0);
    const double end_us = fit.at(lines);
    const double growth = (end_us - start_us) / start_us;
    const double growth_high = growth + fit.slope_margin * lines / start_us;
    std::fprintf(
        stderr,
        "console fit over %d batches: %.3f µs/line at 0 lines, %.3f at %d; slope %.5f ± %.5f µs per line held\n",
        fit.points, start_us, end_us, lines, fit.slope, fit.slope_margin);
    row(QStringLiteral("Debug tab, %1 traced lines appended, shown, loop run every %2 lines (%3, %4 runs, each "
                       "batch against a console that never grows, one line fitted over their %5 batches)")
            .arg(QLocale(QLocale::English).toString(lines))
            .arg(CONSOLE_BATCH_LINES)
            .arg(platform_name())
            .arg(runs)
            .arg(QLocale(QLocale::English).toString(fit.points)),
        QStringLiteral("%1 µs/line at the start, %2 µs/line at the end (the console that never grows: %8 µs/line); "
                       "slope %3 ± %4 µs per 1,000 lines held (95 %, from the runs' spread); growth over the run %5 %, "
                       "at most %6 %; %7 s per run")
            .arg(start_us, 0, 'f', 1)
            .arg(end_us, 0, 'f', 1)
            .arg(fit.slope * LINES_PER_SLOPE_UNIT, 0, 'f', 3)
            .arg(fit.slope_margin * LINES_PER_SLOPE_UNIT, 0, 'f', 3)
            .arg(growth * 100, 0, 'f', 1)
            .arg(growth_high * 100, 0, 'f', 1)
            .arg(median(totals), 0, 'f', 1)
            .arg(gauge_median, 0, 'f', 1),
        QStringLiteral("growth ≤ %1 % (upper end of the 95 % interval)").arg(CONSOLE_TARGET_GROWTH * 100),
        !gave_up && fit.points > 0 && growth_high <= CONSOLE_TARGET_GROWTH);
    return gave_up ? 1 : 0;
}

} // namespace bench_app
