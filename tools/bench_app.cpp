// Figures of the whole application, each printed as a markdown table row with its target:
//
//   bench-app startup [--runs N] [--label TEXT] [--parts]
//                                                 start-up time and memory of setup-zelvo against
//                                                 bare-window, both measured by the start-up probe;
//                                                 --parts adds what each part of the first screen costs
//   bench-app idle [--seconds N] [--logging]      CPU of the connected window with only the
//                                                 watchdog at work (the device runs in a child process)
//   bench-app console [--lines N] [--runs N]      cost per line of the Debug tab as its console grows
//   bench-app memory [--lines N]                  memory per line of the Debug tab, and after its Clear
//
// The platform is whatever QT_QPA_PLATFORM says (xcb under Xvfb, or offscreen).
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_stats.h"
#include "debug_tab.h"
#include "main_window.h"
#include "process_stats.h"
#include "simulated_device.h"
#include "window_rig.h"

extern char **environ;

namespace {

using bench_stats::median;

constexpr double STARTUP_TARGET_RATIO = 1.2;
constexpr double IDLE_TARGET_PERCENT = 1.0;
// Growth of the per-line cost over a run, against its cost at the start, that the fitted line may
// show at the upper end of its 95 % interval: noise allowed, growth not.
constexpr double CONSOLE_TARGET_GROWTH = 0.5;
// After Clear the resident size may exceed what is still allocated by this share of what the full
// console took: pages that hold a few live blocks among freed ones.
constexpr double CLEAR_SLACK = 0.05;

constexpr int DEFAULT_STARTUP_RUNS = 20;
constexpr int STARTUP_WARMUP_RUNS = 2;
constexpr int STARTUP_TIMEOUT_MS = 20000;
constexpr int CHILD_POLL_MS = 2;
constexpr int DEFAULT_IDLE_SECONDS = 60;
// Before measuring: the window has painted and the first pings have gone out.
constexpr int IDLE_WARMUP_MS = 4000;
constexpr int MODAL_RESCUE_MS = 10000;
constexpr int DEFAULT_CONSOLE_LINES = 10000;
constexpr int DEFAULT_CONSOLE_RUNS = 3;
constexpr int DEFAULT_MEMORY_LINES = 200000;
// Lines appended between two runs of the event loop; an exchange is never split.
constexpr int CONSOLE_BATCH_LINES = 100;
// The slope is told per this many lines held.
constexpr double LINES_PER_SLOPE_UNIT = 1000.0;
// A dump every this many watchdog exchanges, as after a reconnect.
constexpr int DUMP_EVERY_EXCHANGES = 10;
constexpr qint64 CONSOLE_GIVE_UP_MS = 15 * 60 * 1000;
constexpr double MS_PER_S = 1000.0;
constexpr double KIB_PER_MIB = 1024.0;
constexpr double BYTES_PER_KIB = 1024.0;

// No verdict for a figure that has no target of its own.
const char *verdict(std::optional<bool> met)
{
    if (!met)
        return "—";
    return *met ? "pass" : "**miss**";
}

QString platform_name()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.isEmpty() ? QStringLiteral("default platform") : QString::fromLatin1(platform);
}

void row(const QString &what, const QString &measured, const QString &target, std::optional<bool> met)
{
    std::printf("| %s | %s | %s | %s |\n", qPrintable(what), qPrintable(measured), qPrintable(target), verdict(met));
    std::fflush(stdout);
}

// ---- start-up ----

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
    std::vector<ProbeResult> results;

    double median_of(double ProbeResult::*field) const
    {
        std::vector<double> values;
        for (const ProbeResult &r : results)
            values.push_back(r.*field);
        return median(values);
    }
};

// Every program runs once per round, so the i-th results of two programs were taken seconds apart:
// their differences, round by round, leave out how the machine's speed drifted over the whole run.
bench_stats::Interval paired_difference(const Program &now, const Program &before, double ProbeResult::*field)
{
    std::vector<double> differences;
    for (size_t i = 0; i < now.results.size() && i < before.results.size(); ++i)
        differences.push_back(now.results[i].*field - before.results[i].*field);
    return bench_stats::median_interval(differences);
}

// "-2.1 ms (-4.9 to +0.8)": a median difference and its 95 % interval.
QString difference_text(const bench_stats::Interval &d)
{
    return QStringLiteral("%1 ms (%2 to %3)").arg(d.median, 0, 'f', 1).arg(d.low, 0, 'f', 1).arg(d.high, 0, 'f', 1);
}

// The standard widgets of the first screen, added part by part to the bare window (bare_window.cpp);
// "tabs" completes the reference.
struct WindowPart
{
    const char *name;
    const char *what;
};
constexpr WindowPart WINDOW_PARTS[] = {
    {"menu", "menu bar"}, {"toolbar", "tool bar"}, {"tabs", "tab widget and plug sign"}, {"icon", "window icon"}};
constexpr const char REFERENCE_PART[] = "tabs";

// With `parts`, every step of the bare window's ladder runs too, so the rows can say what each part
// of the first screen costs.
int run_startup(int runs, const QString &label, bool parts)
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
    std::fprintf(stderr, "startup (%s): session bus %s\n", qPrintable(label), bus.isEmpty() ? "none" : bus.constData());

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
    // All programs load the same libraries and fonts; the first runs fill the page cache for all.
    for (int i = 0; i < STARTUP_WARMUP_RUNS; ++i) {
        for (Program &program : programs) {
            if (!once(program, false))
                return 1;
        }
    }
    // Interleaved, with the order rotated every run, so a drift of the machine hits all alike.
    const size_t count = programs.size();
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < count; ++k) {
            if (!once(programs[(size_t(i) + k) % count], true))
                return 1;
        }
    }
    std::fclose(log);
    // Kept only when a run failed: it holds the programs' own messages.
    ::unlink(out_path.constData());
    ::unlink(log_path.constData());

    for (const Program &p : programs)
        std::fprintf(stderr,
                     "startup (%s, %d runs): %-13s expose %.1f ms, painted %.1f ms, RSS %.0f kB, anonymous %.0f kB\n",
                     qPrintable(label), runs, qPrintable(p.name), p.median_of(&ProbeResult::expose_ms),
                     p.median_of(&ProbeResult::painted_ms), p.median_of(&ProbeResult::rss_kib),
                     p.median_of(&ProbeResult::rss_anon_kib));
    const Program &bare = programs[0];
    const Program &app = programs[1];
    const Program &widgets = programs[2];
    const double app_ms = app.median_of(&ProbeResult::painted_ms);
    const double bare_ms = bare.median_of(&ProbeResult::painted_ms);
    const double app_rss = app.median_of(&ProbeResult::rss_kib);
    const double bare_rss = bare.median_of(&ProbeResult::rss_kib);
    const double time_ratio = app_ms / bare_ms;
    const double rss_ratio = app_rss / bare_rss;
    row(QStringLiteral("Start-up to the first painted window (%1, median of %2)").arg(label).arg(runs),
        QStringLiteral("%1 ms vs bare window %2 ms: %3 ×")
            .arg(app_ms, 0, 'f', 1)
            .arg(bare_ms, 0, 'f', 1)
            .arg(time_ratio, 0, 'f', 2),
        QStringLiteral("≤ %1 × bare").arg(STARTUP_TARGET_RATIO), time_ratio <= STARTUP_TARGET_RATIO);
    row(QStringLiteral("Resident memory 0.5 s after the first paint (%1, median of %2)").arg(label).arg(runs),
        QStringLiteral("%1 MiB vs bare window %2 MiB: %3 × (anonymous %4 vs %5 MiB)")
            .arg(app_rss / KIB_PER_MIB, 0, 'f', 1)
            .arg(bare_rss / KIB_PER_MIB, 0, 'f', 1)
            .arg(rss_ratio, 0, 'f', 2)
            .arg(app.median_of(&ProbeResult::rss_anon_kib) / KIB_PER_MIB, 0, 'f', 1)
            .arg(bare.median_of(&ProbeResult::rss_anon_kib) / KIB_PER_MIB, 0, 'f', 1),
        QStringLiteral("≤ %1 × bare").arg(STARTUP_TARGET_RATIO), rss_ratio <= STARTUP_TARGET_RATIO);
    const double widgets_ms = widgets.median_of(&ProbeResult::painted_ms);
    const double widgets_rss = widgets.median_of(&ProbeResult::rss_kib);
    row(QStringLiteral("Reference: the same standard widgets built directly (%1, median of %2)").arg(label).arg(runs),
        QStringLiteral("%1 ms, %2 MiB; setup-zelvo %3 × its time, %4 round by round (95 %), %5 × its memory, "
                       "%6 MiB more")
            .arg(widgets_ms, 0, 'f', 1)
            .arg(widgets_rss / KIB_PER_MIB, 0, 'f', 1)
            .arg(app_ms / widgets_ms, 0, 'f', 2)
            .arg(difference_text(paired_difference(app, widgets, &ProbeResult::painted_ms)))
            .arg(app_rss / widgets_rss, 0, 'f', 2)
            .arg((app_rss - widgets_rss) / KIB_PER_MIB, 0, 'f', 1),
        QStringLiteral("—"), std::nullopt);
    if (!parts)
        return 0;

    // The ladder: each part against the step before it, then setup-zelvo against the last step.
    QStringList steps;
    const auto step = [&](const QString &what, const Program &now, const Program &before) {
        steps << QStringLiteral("%1 %2, %3 MiB")
                     .arg(what, difference_text(paired_difference(now, before, &ProbeResult::painted_ms)))
                     .arg((now.median_of(&ProbeResult::rss_kib) - before.median_of(&ProbeResult::rss_kib))
                              / KIB_PER_MIB,
                          0, 'f', 1);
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
    row(QStringLiteral("What the first screen's parts add, each to the step before, round by round (%1, medians "
                       "and 95 % intervals of %2)")
            .arg(label)
            .arg(runs),
        QStringLiteral("bare window %1 ms, %2 MiB; %3")
            .arg(bare_ms, 0, 'f', 1)
            .arg(bare_rss / KIB_PER_MIB, 0, 'f', 1)
            .arg(steps.join(QStringLiteral("; "))),
        QStringLiteral("—"), std::nullopt);
    return 0;
}

// ---- idle CPU ----

// The device runs in a child process, so none of its work is counted as the application's.
// The child reports the pty's path and lives until the parent closes its end of the pipe.
struct DeviceProcess
{
    pid_t pid = -1;
    int keep_alive_fd = -1;
    QString port;
};

[[noreturn]] void serve_device(int path_fd, int alive_fd)
{
    {
        SimulatedDevice device;
        const QByteArray path = device.start() ? device.port_path().toLocal8Bit() : QByteArray();
        const QByteArray line = path + '\n';
        if (::write(path_fd, line.constData(), size_t(line.size())) < 0)
            ::_exit(1);
        ::close(path_fd);
        char byte = 0;
        while (::read(alive_fd, &byte, 1) < 0 && errno == EINTR) {}
        // The device's destructor joins its thread and closes the pty.
    }
    ::_exit(0);
}

std::optional<DeviceProcess> fork_device()
{
    int path_pipe[2];
    int alive_pipe[2];
    if (::pipe(path_pipe) != 0 || ::pipe(alive_pipe) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(path_pipe[0]);
        ::close(alive_pipe[1]);
        serve_device(path_pipe[1], alive_pipe[0]);
    }
    ::close(path_pipe[1]);
    ::close(alive_pipe[0]);
    QByteArray path;
    char c = 0;
    while (::read(path_pipe[0], &c, 1) == 1 && c != '\n')
        path += c;
    ::close(path_pipe[0]);
    DeviceProcess device{pid, alive_pipe[1], QString::fromLocal8Bit(path)};
    if (device.port.isEmpty())
        return std::nullopt;
    return device;
}

void stop_device(DeviceProcess &device)
{
    ::close(device.keep_alive_fd);
    int status = 0;
    ::waitpid(device.pid, &status, 0);
}

// A box nobody expected would stall the run; one timer closes it, so no polling adds to the CPU.
void rescue_from_modal_later(QObject *context)
{
    QTimer::singleShot(MODAL_RESCUE_MS, context, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
}

int run_idle(int argc, char **argv, int seconds, bool logging)
{
    std::optional<DeviceProcess> device = fork_device();
    if (!device) {
        std::fprintf(stderr, "bench-app: the simulated device did not start\n");
        return 1;
    }
    int rc = 0;
    {
        QApplication app(argc, argv);
        MainWindow window;
        window.show();
        if (logging) {
            window.tabs->setCurrentWidget(window.debug_tab);
            window.debug_tab->enable_logging->setChecked(true);
        }
        rescue_from_modal_later(&window);
        WindowRig::click_connect(window, device->port);
        if (!WindowRig::looks_connected(window)) {
            std::fprintf(stderr, "bench-app: the window did not connect to %s\n", qPrintable(device->port));
            stop_device(*device);
            return 1;
        }
        int pings = 0;
        QObject::connect(window.ping_timer, &QTimer::timeout, &window, [&pings] { ++pings; });

        QTimer::singleShot(IDLE_WARMUP_MS, &app, &QApplication::quit);
        QApplication::exec();

        pings = 0;
        const double cpu_before = process_stats::cpu_seconds();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
        QApplication::exec();
        const double wall_s = double(wall.elapsed()) / MS_PER_S;
        const double cpu_s = process_stats::cpu_seconds() - cpu_before;
        const bool still_connected = WindowRig::looks_connected(window);
        const int expected_pings = seconds * 1000 / MainWindow::PING_INTERVAL_MS;
        const double percent = cpu_s / wall_s * 100.0;
        std::fprintf(stderr, "idle (%s, logging %s): %.1f s wall, %.3f s CPU, %d pings (expected about %d), %s\n",
                     qPrintable(platform_name()), logging ? "on" : "off", wall_s, cpu_s, pings, expected_pings,
                     still_connected ? "still connected" : "NOT connected at the end");
        const bool ran_right = still_connected && pings >= expected_pings - 1;
        row(QStringLiteral("CPU while connected and idle, %1 s, window shown%2 (%3)")
                .arg(seconds)
                .arg(logging ? QStringLiteral(", Debug tab in front and logging") : QString())
                .arg(platform_name()),
            QStringLiteral("%1 % of one core (%2 s CPU, %3 pings answered)")
                .arg(percent, 0, 'f', 3)
                .arg(cpu_s, 0, 'f', 3)
                .arg(pings),
            QStringLiteral("< %1 %").arg(IDLE_TARGET_PERCENT), ran_right && percent < IDLE_TARGET_PERCENT);
        rc = ran_right ? 0 : 1;
        window.connect_btn->click();
    }
    stop_device(*device);
    return rc;
}

// ---- Debug tab ----

// The traffic the watchdog and a connect produce, as the trace callback hands it over.
struct Exchange
{
    QString sent;
    QString answer;
    int lines = 0;
};

// Hands the Debug tab the traffic of the window's exchanges, a batch at a time.
class TrafficFeed
{
public:
    TrafficFeed()
    {
        const QString dump =
            QStringLiteral("version=1.2.3;device=StationZelvo;mode=MOAS;transport=USB;dhcp=on;ip=192.168.1.100;"
                           "gateway=192.168.1.1;netmask=255.255.255.0;port=28050;broker=192.168.1.50:1883;"
                           "mqtt_client=antenna_box;mqtt_user=user;mqtt_pass=****;config_end;");
        const Exchange ping{QStringLiteral("#ping?;"), QStringLiteral("pong;"), 2};
        const Exchange config{QStringLiteral("#config?;"), dump, int(1 + dump.count(QLatin1Char(';')))};
        cycle_.assign(DUMP_EVERY_EXCHANGES - 1, ping);
        cycle_.push_back(config);
    }

    // Whole exchanges until at least `lines` lines more are in, or `limit` lines are held; the
    // lines held afterwards.
    int append(DebugTab &tab, int lines, int limit)
    {
        const int batch_end = std::min(held_ + lines, limit);
        while (held_ < batch_end) {
            const Exchange &e = cycle_[next_++ % cycle_.size()];
            tab.append_tx(e.sent);
            tab.append_rx(e.answer);
            held_ += e.lines;
        }
        return held_;
    }

private:
    std::vector<Exchange> cycle_;
    size_t next_ = 0;
    int held_ = 0;
};

// The main window shown with the Debug tab in front and logging, as a user following the traffic has it.
void show_logging(MainWindow &window)
{
    window.show();
    window.tabs->setCurrentWidget(window.debug_tab);
    window.debug_tab->enable_logging->setChecked(true);
    QApplication::processEvents();
}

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

    ConsoleRun run;
    TrafficFeed feed;
    TrafficFeed gauge_feed;
    QElapsedTimer clock;
    clock.start();
    const auto time_batch = [&clock](TrafficFeed &traffic, MainWindow &target, int limit, int &held) {
        const int before = held;
        const qint64 start_ns = clock.nsecsElapsed();
        held = traffic.append(*target.debug_tab, CONSOLE_BATCH_LINES, limit);
        QApplication::processEvents();
        return double(clock.nsecsElapsed() - start_ns) / 1e3 / (held - before);
    };
    int gauge_lines = 0;
    // Each batch's time includes the event loop's run after it: the layout and painting it caused.
    while (run.lines < target_lines) {
        const int before = run.lines;
        const double batch_us = time_batch(feed, window, target_lines, run.lines);
        gauge.debug_tab->console->clear();
        QApplication::processEvents();
        const double gauge_us = time_batch(gauge_feed, gauge, std::numeric_limits<int>::max(), gauge_lines);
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
        qPrintable(platform_name()), run.lines, window.debug_tab->console->document()->blockCount(), run.total_s,
        process_stats::status_kib("VmRSS"), run.gave_up ? " (gave up before the end)" : "", qPrintable(curve));
    return run;
}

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

struct Memory
{
    double rss_kib = 0;
    // What malloc has handed out and not had back, its own mappings for large blocks included; free
    // pages it keeps do not count.
    double allocated_kib = 0;
};

Memory memory_now()
{
    const struct mallinfo2 heap = mallinfo2();
    return {double(process_stats::status_kib("VmRSS")), double(heap.uordblks + heap.hblkhd) / BYTES_PER_KIB};
}

// What the console holds per line, and what its Clear gives back to the system. Two rounds of
// filling and clearing: the second shows whether what the first Clear kept is used again.
int run_memory(int argc, char **argv, int target_lines)
{
    QApplication app(argc, argv);
    MainWindow window;
    show_logging(window);
    const Memory empty = memory_now();
    constexpr int ROUNDS = 2;
    Memory full[ROUNDS];
    Memory cleared[ROUNDS];
    int lines = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        TrafficFeed feed;
        lines = 0;
        while (lines < target_lines) {
            lines = feed.append(*window.debug_tab, CONSOLE_BATCH_LINES, target_lines);
            QApplication::processEvents();
        }
        full[round] = memory_now();
        window.debug_tab->clear_btn->click();
        QApplication::processEvents();
        cleared[round] = memory_now();
        std::fprintf(stderr,
                     "memory (%s), round %d: empty console RSS %.0f kB, allocated %.0f kB; %d lines RSS %.0f kB, "
                     "allocated %.0f kB; after Clear RSS %.0f kB, allocated %.0f kB\n",
                     qPrintable(platform_name()), round + 1, empty.rss_kib, empty.allocated_kib, lines,
                     full[round].rss_kib, full[round].allocated_kib, cleared[round].rss_kib,
                     cleared[round].allocated_kib);
    }
    const auto mib_over_empty = [&empty](const Memory &m, double Memory::*field) {
        return (m.*field - empty.*field) / KIB_PER_MIB;
    };
    const double growth = mib_over_empty(full[0], &Memory::rss_kib);
    const Memory &last = cleared[ROUNDS - 1];
    const double kept = mib_over_empty(last, &Memory::rss_kib);
    const double kept_allocated = mib_over_empty(last, &Memory::allocated_kib);
    row(QStringLiteral("Debug tab memory, %1 traced lines held, then Clear, twice over (%2)")
            .arg(QLocale(QLocale::English).toString(lines))
            .arg(platform_name()),
        QStringLiteral("held: resident +%1 MiB, %2 bytes per line (allocated +%3 MiB); second fill +%4 MiB; after "
                       "Clear: resident +%5 MiB over the empty console, of it still allocated +%6 MiB")
            .arg(growth, 0, 'f', 1)
            .arg(growth * KIB_PER_MIB * BYTES_PER_KIB / lines, 0, 'f', 0)
            .arg(mib_over_empty(full[0], &Memory::allocated_kib), 0, 'f', 1)
            .arg(mib_over_empty(full[ROUNDS - 1], &Memory::rss_kib), 0, 'f', 1)
            .arg(kept, 0, 'f', 1)
            .arg(kept_allocated, 0, 'f', 1),
        QStringLiteral("after Clear, resident ≤ still allocated + %1 % of the growth").arg(CLEAR_SLACK * 100),
        growth > 0 && kept <= kept_allocated + CLEAR_SLACK * growth);
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench-app startup [--runs N] [--label TEXT] [--parts]\n"
                         "       bench-app idle [--seconds N] [--logging]\n"
                         "       bench-app console [--lines N] [--runs N]\n"
                         "       bench-app memory [--lines N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const QByteArray mode = argv[1];
    int runs = 0;
    int seconds = DEFAULT_IDLE_SECONDS;
    int lines = 0;
    bool logging = false;
    bool parts = false;
    QString label = platform_name();
    for (int i = 2; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--runs") == 0 && has_value)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--label") == 0 && has_value)
            label = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0 && has_value)
            seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--lines") == 0 && has_value)
            lines = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--logging") == 0)
            logging = true;
        else if (std::strcmp(argv[i], "--parts") == 0)
            parts = true;
        else
            return usage();
    }
    // Only the program's own name goes on to QApplication.
    int qt_argc = 1;
    if (mode == "startup" && runs >= 0)
        return run_startup(runs > 0 ? runs : DEFAULT_STARTUP_RUNS, label, parts);
    if (mode == "idle" && seconds > 0)
        return run_idle(qt_argc, argv, seconds, logging);
    if (mode == "console" && lines >= 0 && runs >= 0)
        return run_console(qt_argc, argv, lines > 0 ? lines : DEFAULT_CONSOLE_LINES,
                           runs > 0 ? runs : DEFAULT_CONSOLE_RUNS);
    if (mode == "memory" && lines >= 0)
        return run_memory(qt_argc, argv, lines > 0 ? lines : DEFAULT_MEMORY_LINES);
    return usage();
}
