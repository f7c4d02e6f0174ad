// Long-run check of the connected window: the watchdog pings a device for a long stretch while the
// Debug tab records every exchange, and resident memory is sampled along the way. Memory should
// grow only by what the console's own document holds.
//
//   soak [--minutes N] [--interval-ms MS] [--no-logging] [--show]
//
// The run lasts N minutes' worth of pings at the window's own 2 s period (30 min: 900 pings).
// A shorter --interval-ms sends the same pings faster; --no-logging gives the baseline without
// the console's growth; --show puts the window on screen with the Debug tab in front, so the console
// is also laid out and painted as it grows.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "debug_tab.h"
#include "main_window.h"
#include "modal_closer.h"
#include "process_stats.h"
#include "simulated_device.h"
#include "transfer_estimate.h"
#include "window_rig.h"

namespace {

constexpr int DEFAULT_MINUTES = 30;
constexpr int SECONDS_PER_MINUTE = 60;
constexpr int MS_PER_SECOND = 1000;
// A report every this many simulated minutes.
constexpr int REPORT_EVERY_MINUTES = 5;
// The run is abandoned when the pings come this many times slower than asked.
constexpr int WALL_TIME_SLACK = 3;
constexpr qint64 GIVE_UP_MARGIN_MS = 60 * 1000;

struct Options
{
    int minutes = DEFAULT_MINUTES;
    int interval_ms = MainWindow::PING_INTERVAL_MS;
    bool logging = true;
    bool show = false;
};

bool parse_options(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--minutes") == 0 && has_value) {
            options.minutes = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--interval-ms") == 0 && has_value) {
            options.interval_ms = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-logging") == 0) {
            options.logging = false;
        } else if (std::strcmp(argv[i], "--show") == 0) {
            options.show = true;
        } else {
            return false;
        }
    }
    return options.minutes > 0 && options.interval_ms > 0;
}

// Bytes the allocator has handed out and not had back: unlike RSS, free pages it keeps do not count.
qint64 heap_in_use_kib()
{
    return qint64(mallinfo2().uordblks) / BYTES_PER_KIB;
}

struct Sample
{
    qint64 rss_kib = 0;
    qint64 heap_kib = 0;
    qint64 console_bytes = 0;
};

class Soak
{
public:
    Soak(const Options &options, MainWindow &window, SimulatedDevice &device)
        : options_(options), window_(window), device_(device)
    {}

    int run();

private:
    Sample sample() const;
    void report(const char *label, const Sample &s) const;
    void after_ping();
    double simulated_minutes() const;

    const Options options_;
    MainWindow &window_;
    // Its widgets, found by name.
    const WindowParts parts_{window_};
    SimulatedDevice &device_;
    std::atomic<int> pings_{0};
    int target_pings_ = 0;
    int next_report_ = 0;
    int report_step_ = 0;
    QElapsedTimer wall_;
    Sample start_;
    bool lost_link_ = false;
};

Sample Soak::sample() const
{
    Sample s;
    // Memory first: building the text below allocates a copy of it.
    s.rss_kib = process_stats::status_kib("VmRSS");
    s.heap_kib = heap_in_use_kib();
    s.console_bytes = parts_.debug_console()->toPlainText().toUtf8().size();
    return s;
}

double Soak::simulated_minutes() const
{
    return double(pings_) * MainWindow::PING_INTERVAL_MS / MS_PER_SECOND / SECONDS_PER_MINUTE;
}

void Soak::report(const char *label, const Sample &s) const
{
    std::printf("%-16s pings=%4d sim=%5.1f min wall=%7.1f s  rss=%7lld kB (%+6lld)  heap=%7lld kB (%+6lld)"
                "  console=%8lld B (%+8lld)\n",
                label, pings_.load(), simulated_minutes(), double(wall_.elapsed()) / MS_PER_SECOND, s.rss_kib,
                s.rss_kib - start_.rss_kib, s.heap_kib, s.heap_kib - start_.heap_kib, s.console_bytes,
                s.console_bytes - start_.console_bytes);
    std::fflush(stdout);
}

// Runs after each watchdog tick (connected after the window's own handler).
void Soak::after_ping()
{
    // The device records every request; it is test support, not the application, so keep it small.
    device_.clear_requests();
    if (!parts_.link_open()) {
        lost_link_ = true;
        QApplication::quit();
        return;
    }
    if (pings_ >= next_report_ && pings_ < target_pings_) {
        report("running", sample());
        next_report_ += report_step_;
    }
    if (pings_ >= target_pings_)
        QApplication::quit();
}

int Soak::run()
{
    target_pings_ = options_.minutes * SECONDS_PER_MINUTE * MS_PER_SECOND / MainWindow::PING_INTERVAL_MS;
    report_step_ = REPORT_EVERY_MINUTES * SECONDS_PER_MINUTE * MS_PER_SECOND / MainWindow::PING_INTERVAL_MS;
    next_report_ = report_step_;

    device_.set_hook([this](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        if (request.kind == Request::Text && request.command == QLatin1String("ping?"))
            ++pings_;
        return model();
    });

    parts_.enable_logging()->setChecked(options_.logging);
    if (options_.show) {
        window_.show();
        parts_.tabs()->setCurrentWidget(parts_.debug_tab());
    }
    WindowRig::click_connect(window_, device_.port_path());
    if (!WindowRig::looks_connected(window_)) {
        std::fprintf(stderr, "soak: the window did not connect to %s\n", qPrintable(device_.port_path()));
        return 1;
    }
    parts_.ping_timer()->setInterval(options_.interval_ms);
    QObject::connect(parts_.ping_timer(), &QTimer::timeout, &window_, [this] { after_ping(); });

    std::printf("soak: %d pings (%d simulated min at %d ms), watchdog every %d ms, Debug tab logging %s%s\n",
                target_pings_, options_.minutes, MainWindow::PING_INTERVAL_MS, options_.interval_ms,
                options_.logging ? "on" : "off", options_.show ? ", window shown" : "");
    wall_.start();
    start_ = sample();
    report("start", start_);

    const qint64 give_up_ms = qint64(target_pings_) * options_.interval_ms * WALL_TIME_SLACK + GIVE_UP_MARGIN_MS;
    QTimer::singleShot(give_up_ms, &window_, [] { QApplication::quit(); });
    QApplication::exec();

    const Sample end = sample();
    report("end", end);
    parts_.connect_btn()->click();
    QApplication::processEvents();
    const Sample closed = sample();
    report("disconnected", closed);

    // Where the growth sits: the document's undo history of every insertion, then its text.
    parts_.debug_console()->document()->setUndoRedoEnabled(false);
    report("undo dropped", sample());
    parts_.clear_btn()->click();
    const Sample cleared = sample();
    report("console cleared", cleared);

    const qint64 rss_growth = end.rss_kib - start_.rss_kib;
    const qint64 text_growth = end.console_bytes - start_.console_bytes;
    std::printf("summary: %d pings answered = %.1f simulated min in %.1f s wall; rss %+lld kB, heap %+lld kB,"
                " console text %+lld B (%.1f kB)",
                pings_.load(), simulated_minutes(), double(wall_.elapsed()) / MS_PER_SECOND, rss_growth,
                end.heap_kib - start_.heap_kib, text_growth, double(text_growth) / BYTES_PER_KIB);
    if (text_growth > 0)
        std::printf("; rss growth / text growth = %.1f", double(rss_growth) * BYTES_PER_KIB / double(text_growth));
    // With the console's document gone, what is left of the heap's growth is everything else.
    std::printf("; heap after Clear %+lld kB\n", cleared.heap_kib - start_.heap_kib);
    std::fflush(stdout);

    if (lost_link_) {
        std::fprintf(stderr, "soak: the link was lost after %d pings\n", pings_.load());
        return 1;
    }
    if (pings_ < target_pings_) {
        std::fprintf(stderr, "soak: gave up after %d of %d pings\n", pings_.load(), target_pings_);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: soak [--minutes N] [--interval-ms MS] [--no-logging] [--show]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    // Any box the window raises would stall the run; the rig's closer closes it and the run goes on.
    WindowRig rig;
    if (!rig.start(false)) {
        std::fprintf(stderr, "soak: the simulated device did not start\n");
        return 1;
    }
    Soak soak(options, rig.window, rig.device);
    return soak.run();
}
