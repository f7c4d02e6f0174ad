// bench-app startup: setup-zelvo's start-up time and memory against bare-window, both measured by
// the start-up probe, in rounds of a random order; with --parts, what each part of the first screen
// costs.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_app.h"
#include "bench_stats.h"
#include "process_stats.h"

extern char **environ;

namespace bench_app {

namespace {

using bench_stats::median;

constexpr double STARTUP_TARGET_RATIO = 1.2;
constexpr int STARTUP_WARMUP_RUNS = 2;
constexpr int STARTUP_TIMEOUT_MS = 20000;
constexpr int CHILD_POLL_MS = 2;

struct ProbeResult
{
    double painted_ms = 0;
    double expose_ms = 0;
    double rss_kib = 0;
    double rss_anon_kib = 0;
};

// Spawns the program with the probe loaded and waits for its line. Empty when the probe did not
// report, which means it was not loaded or the window never showed.
// `argv` is the program's path and its arguments, closed by a null pointer.
std::optional<ProbeResult> probe_run(char *const *argv, const QByteArray &out_path, FILE *log)
{
    const char *program = argv[0];
    ::unlink(out_path.constData());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(log), STDERR_FILENO);

    qputenv("ZELVO_PROBE_T0_NS", QByteArray::number(process_stats::monotonic_ns()));
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "bench-app: cannot start %s: %s\n", program, std::strerror(spawned));
        return std::nullopt;
    }
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (waited.elapsed() > STARTUP_TIMEOUT_MS) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            std::fprintf(stderr, "bench-app: %s did not end within %d ms\n", program, STARTUP_TIMEOUT_MS);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(CHILD_POLL_MS));
    }
    QFile out(QString::fromLocal8Bit(out_path));
    if (!out.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = out.readAll().simplified().split(' ');
    if (fields.size() < 5)
        return std::nullopt;
    ProbeResult result;
    result.expose_ms = fields[1].toDouble();
    result.painted_ms = fields[2].toDouble();
    result.rss_kib = fields[3].toDouble();
    result.rss_anon_kib = fields[4].toDouble();
    return result;
}

struct Program
{
    QString name;
    const char *path;
    std::vector<const char *> arguments;
    // One per round, in the order of the rounds.
    std::vector<ProbeResult> results;

    std::vector<double> values(double ProbeResult::*field) const
    {
        std::vector<double> out;
        for (const ProbeResult &r : results)
            out.push_back(r.*field);
        return out;
    }
    double median_of(double ProbeResult::*field) const { return median(values(field)); }
};

// Every program runs once per round, so the i-th results of two programs were taken seconds apart:
// their differences and ratios, round by round, leave out how the machine's speed drifted over the
// whole run.
bench_stats::Interval paired_difference(const Program &now, const Program &before, double ProbeResult::*field)
{
    std::vector<double> differences;
    for (size_t i = 0; i < now.results.size() && i < before.results.size(); ++i)
        differences.push_back(now.results[i].*field - before.results[i].*field);
    return bench_stats::median_interval(differences);
}

bench_stats::Interval paired_ratio(const Program &now, const Program &before, double ProbeResult::*field)
{
    return bench_stats::paired_ratio_interval(now.values(field), before.values(field));
}

// "-2.1 ms (-4.9 to 0.8)": a median difference and its 95 % interval, in `unit` after dividing by
// `per_unit`.
QString difference_text(const bench_stats::Interval &d, const char *unit = "ms", double per_unit = 1)
{
    return QStringLiteral("%1 %4 (%2 to %3)")
        .arg(d.median / per_unit, 0, 'f', 1)
        .arg(d.low / per_unit, 0, 'f', 1)
        .arg(d.high / per_unit, 0, 'f', 1)
        .arg(QLatin1String(unit));
}

// "1.48 × (1.44 to 1.52)": a median ratio and its 95 % interval.
QString ratio_text(const bench_stats::Interval &r)
{
    return QStringLiteral("%1 × (%2 to %3)").arg(r.median, 0, 'f', 2).arg(r.low, 0, 'f', 2).arg(r.high, 0, 'f', 2);
}

// setup-zelvo's start-up rebuilt from standard widgets, added part by part to the bare window in
// bare_window.cpp's order, each step holding the one before; "tabs" completes the reference.
struct WindowPart
{
    const char *name;
    const char *what;
};
constexpr WindowPart WINDOW_PARTS[] = {{"menu", "menu bar and the font configuration, loaded on a thread"},
                                       {"toolbar", "tool bar"},
                                       {"status", "status bar"},
                                       {"tabs", "tab widget and plug sign"},
                                       {"icon", "window icon"}};
constexpr const char REFERENCE_PART[] = "tabs";

} // namespace

// With `parts`, every step of the bare window's ladder runs too, so the rows can say what each part
// of the first screen costs. `seed` fixes the rounds' orders, so a run can be repeated.
int run_startup(int runs, const QString &label, bool parts, std::uint64_t seed)
{
    qputenv("QT_PLUGIN_PATH", ZELVO_PROBE_PLUGIN_DIR);
    qputenv("QT_QPA_GENERIC_PLUGINS", "zelvostartupprobe");
    const QByteArray out_path = QByteArray("/tmp/bench-app-probe-") + QByteArray::number(::getpid());
    const QByteArray log_path = out_path + ".log";
    qputenv("ZELVO_PROBE_OUT", out_path);
    FILE *log = std::fopen(log_path.constData(), "w");
    if (!log)
        return 1;
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    std::fprintf(stderr, "startup (%s): seed %llu (--seed repeats the orders), session bus %s\n", qPrintable(label),
                 static_cast<unsigned long long>(seed), bus.isEmpty() ? "none" : bus.constData());

    // 0: the bare window, 1: setup-zelvo, 2: the reference; then the other steps of the ladder.
    std::vector<Program> programs{{QStringLiteral("bare-window"), ZELVO_BARE_BIN, {}, {}},
                                  {QStringLiteral("setup-zelvo"), ZELVO_APP_BIN, {}, {}},
                                  {QStringLiteral("same-widgets"), ZELVO_BARE_BIN, {"--up-to", REFERENCE_PART}, {}}};
    for (const WindowPart &part : WINDOW_PARTS) {
        if (parts && std::strcmp(part.name, REFERENCE_PART) != 0)
            programs.push_back({QString::fromLatin1(part.name), ZELVO_BARE_BIN, {"--up-to", part.name}, {}});
    }
    const auto once = [&](Program &program, bool keep) {
        std::vector<char *> argv{const_cast<char *>(program.path)};
        for (const char *argument : program.arguments)
            argv.push_back(const_cast<char *>(argument));
        argv.push_back(nullptr);
        const std::optional<ProbeResult> result = probe_run(argv.data(), out_path, log);
        if (!result) {
            std::fprintf(stderr, "bench-app: no probe report from %s (see %s)\n", qPrintable(program.name),
                         log_path.constData());
            return false;
        }
        if (keep)
            program.results.push_back(*result);
        return true;
    };
    // A new random order every round: a start depends on what ran just before it (one that follows
    // the heaviest program is slower), and a fixed or rotated order gives each program the same
    // predecessor in every round, which biases every comparison. The warm-up rounds, which fill the
    // page cache with the libraries and fonts all of them load, are not kept.
    std::mt19937_64 random(seed);
    for (int round = -STARTUP_WARMUP_RUNS; round < runs; ++round) {
        const std::vector<int> order = bench_stats::random_order(int(programs.size()), random);
        QStringList names;
        for (const int k : order) {
            if (!once(programs[size_t(k)], round >= 0))
                return 1;
            names << programs[size_t(k)].name;
        }
        // A repeated run can be checked against these.
        std::fprintf(stderr, "startup (%s): %s %d: %s\n", qPrintable(label), round < 0 ? "warm-up" : "round",
                     round < 0 ? round + STARTUP_WARMUP_RUNS + 1 : round + 1, qPrintable(names.join(QLatin1Char(' '))));
    }
    std::fclose(log);
    // Kept only when a run failed: it holds the programs' own messages.
    ::unlink(out_path.constData());
    ::unlink(log_path.constData());

    for (const Program &p : programs)
        std::fprintf(stderr,
                     "startup (%s, %d rounds): %-13s expose %.1f ms, painted %.1f ms, RSS %.0f kB, anonymous %.0f kB\n",
                     qPrintable(label), runs, qPrintable(p.name), p.median_of(&ProbeResult::expose_ms),
                     p.median_of(&ProbeResult::painted_ms), p.median_of(&ProbeResult::rss_kib),
                     p.median_of(&ProbeResult::rss_anon_kib));
    const Program &bare = programs[0];
    const Program &app = programs[1];
    const Program &widgets = programs[2];
    const QString about = QStringLiteral("%1, %2 rounds in random order, seed %3")
                              .arg(label)
                              .arg(runs)
                              .arg(static_cast<qulonglong>(seed));
    const double bare_ms = bare.median_of(&ProbeResult::painted_ms);
    const double bare_rss = bare.median_of(&ProbeResult::rss_kib);
    const bench_stats::Interval time_ratio = paired_ratio(app, bare, &ProbeResult::painted_ms);
    const bench_stats::Interval rss_ratio = paired_ratio(app, bare, &ProbeResult::rss_kib);
    const QString ratio_target = QStringLiteral("≤ %1 × bare (median of the rounds' ratios)").arg(STARTUP_TARGET_RATIO);
    row(QStringLiteral("Start-up to the first painted window (%1)").arg(about),
        QStringLiteral("%1 ms vs bare window %2 ms (medians); round by round %3 × bare (95 %: %4 to %5)")
            .arg(app.median_of(&ProbeResult::painted_ms), 0, 'f', 1)
            .arg(bare_ms, 0, 'f', 1)
            .arg(time_ratio.median, 0, 'f', 2)
            .arg(time_ratio.low, 0, 'f', 2)
            .arg(time_ratio.high, 0, 'f', 2),
        ratio_target, time_ratio.median <= STARTUP_TARGET_RATIO);
    row(QStringLiteral("Resident memory 0.5 s after the first paint (%1)").arg(about),
        QStringLiteral("%1 MiB vs bare window %2 MiB (medians; anonymous %3 vs %4 MiB); round by round %5 × bare "
                       "(95 %: %6 to %7)")
            .arg(app.median_of(&ProbeResult::rss_kib) / KIB_PER_MIB, 0, 'f', 1)
            .arg(bare_rss / KIB_PER_MIB, 0, 'f', 1)
            .arg(app.median_of(&ProbeResult::rss_anon_kib) / KIB_PER_MIB, 0, 'f', 1)
            .arg(bare.median_of(&ProbeResult::rss_anon_kib) / KIB_PER_MIB, 0, 'f', 1)
            .arg(rss_ratio.median, 0, 'f', 2)
            .arg(rss_ratio.low, 0, 'f', 2)
            .arg(rss_ratio.high, 0, 'f', 2),
        ratio_target, rss_ratio.median <= STARTUP_TARGET_RATIO);
    row(QStringLiteral("Reference: setup-zelvo's start-up and first screen rebuilt from standard widgets (%1)")
            .arg(about),
        QStringLiteral("%1 ms, %2 MiB (medians); setup-zelvo round by round: %3 its time, %4 more; %5 its memory, "
                       "%6 more (95 % intervals)")
            .arg(widgets.median_of(&ProbeResult::painted_ms), 0, 'f', 1)
            .arg(widgets.median_of(&ProbeResult::rss_kib) / KIB_PER_MIB, 0, 'f', 1)
            .arg(ratio_text(paired_ratio(app, widgets, &ProbeResult::painted_ms)))
            .arg(difference_text(paired_difference(app, widgets, &ProbeResult::painted_ms)))
            .arg(ratio_text(paired_ratio(app, widgets, &ProbeResult::rss_kib)))
            .arg(difference_text(paired_difference(app, widgets, &ProbeResult::rss_kib), "MiB", KIB_PER_MIB)),
        QStringLiteral("—"), std::nullopt);
    if (!parts)
        return 0;

    // The ladder: each part against the step before it, then setup-zelvo against the last step.
    // Every step holds the one before, so a step whose interval lies wholly below zero says the
    // ladder does something differently from the application, not that a part saves time.
    QStringList steps;
    bool none_below_zero = true;
    const auto step = [&](const QString &what, const Program &now, const Program &before) {
        const bench_stats::Interval time = paired_difference(now, before, &ProbeResult::painted_ms);
        const bench_stats::Interval memory = paired_difference(now, before, &ProbeResult::rss_kib);
        const bool below_zero = time.high < 0 || memory.high < 0;
        none_below_zero = none_below_zero && !below_zero;
        steps << QStringLiteral("%1 %2, %3%4")
                     .arg(what, difference_text(time), difference_text(memory, "MiB", KIB_PER_MIB),
                          below_zero ? QStringLiteral(" **below zero**") : QString());
    };
    const auto program_named = [&programs](const char *part) -> const Program & {
        const char *name = std::strcmp(part, REFERENCE_PART) == 0 ? "same-widgets" : part;
        return *std::find_if(programs.begin(), programs.end(),
                             [name](const Program &p) { return p.name == QLatin1String(name); });
    };
    const Program *before = &bare;
    for (const WindowPart &part : WINDOW_PARTS) {
        const Program &now = program_named(part.name);
        step(QStringLiteral("+ %1").arg(QLatin1String(part.what)), now, *before);
        before = &now;
    }
    step(QStringLiteral("+ the application's own work (its pages, port scan, …)"), app, *before);
    row(QStringLiteral("What each part of the start-up adds to the step before, round by round (%1; medians and "
                       "95 % intervals)")
            .arg(about),
        QStringLiteral("bare window %1 ms, %2 MiB; %3")
            .arg(bare_ms, 0, 'f', 1)
            .arg(bare_rss / KIB_PER_MIB, 0, 'f', 1)
            .arg(steps.join(QStringLiteral("; "))),
        QStringLiteral("no step below zero (each holds the one before)"), none_below_zero);
    return 0;
}

} // namespace bench_app
