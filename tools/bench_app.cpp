// Figures of the whole application, each printed as a markdown table row with its target:
//
//   bench-app startup [--runs N] [--label TEXT]   start-up time and memory of setup-zelvo against
//                                                 bare-window, both measured by the start-up probe
//   bench-app idle [--seconds N] [--logging]      CPU of the connected window with only the
//                                                 watchdog at work (the device runs in a child process)
//   bench-app console [--lines N] [--runs N]      cost per line of the Debug tab as its console grows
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
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "debug_tab.h"
#include "main_window.h"
#include "process_stats.h"
#include "simulated_device.h"
#include "window_rig.h"

extern char **environ;

namespace {

constexpr double STARTUP_TARGET_RATIO = 1.2;
constexpr double IDLE_TARGET_PERCENT = 1.0;
// Per-line cost at the end of a run over its cost at the start; noise allowed, growth not.
constexpr double CONSOLE_TARGET_RATIO = 1.5;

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
// Lines appended between two runs of the event loop; an exchange is never split.
constexpr int CONSOLE_BATCH_LINES = 100;
// The stretch at the start and at the end of a run whose costs per line are compared.
constexpr int CONSOLE_WINDOW_LINES = 1000;
// A dump every this many watchdog exchanges, as after a reconnect.
constexpr int DUMP_EVERY_EXCHANGES = 10;
constexpr qint64 CONSOLE_GIVE_UP_MS = 15 * 60 * 1000;
constexpr double MS_PER_S = 1000.0;
constexpr double KIB_PER_MIB = 1024.0;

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
std::optional<ProbeResult> probe_run(const char *program, const char *argument, const QByteArray &out_path, FILE *log)
{
    ::unlink(out_path.constData());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(log), STDERR_FILENO);
    char *const argv[] = {const_cast<char *>(program), const_cast<char *>(argument), nullptr};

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

int run_startup(int runs, const QString &label)
{
    qputenv("QT_PLUGIN_PATH", ZELVO_PROBE_PLUGIN_DIR);
    qputenv("QT_QPA_GENERIC_PLUGINS", "zelvostartupprobe");
    const QByteArray out_path = QByteArray("/tmp/bench-app-probe-") + QByteArray::number(::getpid());
    const QByteArray log_path = out_path + ".log";
    qputenv("ZELVO_PROBE_OUT", out_path);
    FILE *log = std::fopen(log_path.constData(), "w");
    if (!log)
        return 1;

    struct Program
    {
        const char *name;
        const char *path;
        const char *argument; // nullptr: none
        std::vector<ProbeResult> results;
    };
    Program app{"setup-zelvo", ZELVO_APP_BIN, nullptr, {}};
    Program bare{"bare-window", ZELVO_BARE_BIN, nullptr, {}};
    // The same standard widgets built directly: tells the application's own share of the gap.
    Program widgets{"same-widgets", ZELVO_BARE_BIN, "--same-widgets", {}};

    const auto once = [&](Program &program, bool keep) {
        const std::optional<ProbeResult> result = probe_run(program.path, program.argument, out_path, log);
        if (!result) {
            std::fprintf(stderr, "bench-app: no probe report from %s (see %s)\n", program.name, log_path.constData());
            return false;
        }
        if (keep)
            program.results.push_back(*result);
        return true;
    };
    // Both programs load the same libraries and fonts; the first runs fill the page cache for both.
    for (int i = 0; i < STARTUP_WARMUP_RUNS; ++i) {
        if (!once(bare, false) || !once(app, false) || !once(widgets, false))
            return 1;
    }
    // Interleaved, with the order rotated every run, so a drift of the machine hits all alike.
    Program *const order[] = {&bare, &app, &widgets};
    constexpr int PROGRAMS = 3;
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < PROGRAMS; ++k) {
            if (!once(*order[(i + k) % PROGRAMS], true))
                return 1;
        }
    }
    std::fclose(log);
    // Kept only when a run failed: it holds the programs' own messages.
    ::unlink(out_path.constData());
    ::unlink(log_path.constData());

    const auto median_of = [](const Program &p, double ProbeResult::*field) {
        std::vector<double> values;
        for (const ProbeResult &r : p.results)
            values.push_back(r.*field);
        return median(values);
    };
    const double app_ms = median_of(app, &ProbeResult::painted_ms);
    const double bare_ms = median_of(bare, &ProbeResult::painted_ms);
    const double app_rss = median_of(app, &ProbeResult::rss_kib);
    const double bare_rss = median_of(bare, &ProbeResult::rss_kib);
    const double app_anon = median_of(app, &ProbeResult::rss_anon_kib);
    const double bare_anon = median_of(bare, &ProbeResult::rss_anon_kib);
    std::fprintf(stderr,
                 "startup (%s, %d runs each): expose median %.1f / %.1f ms, painted %.1f / %.1f ms, "
                 "RSS %.0f / %.0f kB, anonymous %.0f / %.0f kB (setup-zelvo / bare-window)\n",
                 qPrintable(label), runs, median_of(app, &ProbeResult::expose_ms),
                 median_of(bare, &ProbeResult::expose_ms), app_ms, bare_ms, app_rss, bare_rss, app_anon, bare_anon);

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
            .arg(app_anon / KIB_PER_MIB, 0, 'f', 1)
            .arg(bare_anon / KIB_PER_MIB, 0, 'f', 1),
        QStringLiteral("≤ %1 × bare").arg(STARTUP_TARGET_RATIO), rss_ratio <= STARTUP_TARGET_RATIO);
    const double widgets_ms = median_of(widgets, &ProbeResult::painted_ms);
    const double widgets_rss = median_of(widgets, &ProbeResult::rss_kib);
    std::fprintf(stderr, "startup (%s): same widgets built directly: painted %.1f ms, RSS %.0f kB\n", qPrintable(label),
                 widgets_ms, widgets_rss);
    row(QStringLiteral("Reference: the same standard widgets built directly (%1, median of %2)").arg(label).arg(runs),
        QStringLiteral("%1 ms (setup-zelvo %2 ×), %3 MiB (setup-zelvo %4 ×)")
            .arg(widgets_ms, 0, 'f', 1)
            .arg(app_ms / widgets_ms, 0, 'f', 2)
            .arg(widgets_rss / KIB_PER_MIB, 0, 'f', 1)
            .arg(app_rss / widgets_rss, 0, 'f', 2),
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

std::vector<Exchange> traffic()
{
    const QString dump =
        QStringLiteral("version=1.2.3;device=StationZelvo;mode=MOAS;transport=USB;dhcp=on;ip=192.168.1.100;"
                       "gateway=192.168.1.1;netmask=255.255.255.0;port=28050;broker=192.168.1.50:1883;"
                       "mqtt_client=antenna_box;mqtt_user=user;mqtt_pass=****;config_end;");
    const Exchange ping{QStringLiteral("#ping?;"), QStringLiteral("pong;"), 2};
    const Exchange config{QStringLiteral("#config?;"), dump, int(1 + dump.count(QLatin1Char(';')))};
    std::vector<Exchange> cycle(DUMP_EVERY_EXCHANGES - 1, ping);
    cycle.push_back(config);
    return cycle;
}

struct ConsoleRun
{
    double start_us = 0;
    double end_us = 0;
    double total_s = 0;
    bool gave_up = false;
};

// One run on a fresh window, so every run starts from an empty console.
ConsoleRun console_run(int target_lines)
{
    MainWindow window;
    window.show();
    window.tabs->setCurrentWidget(window.debug_tab);
    window.debug_tab->enable_logging->setChecked(true);
    QApplication::processEvents();

    const std::vector<Exchange> cycle = traffic();
    // (lines so far, elapsed ns) at the end of every batch, the event loop's run included.
    std::vector<std::pair<int, qint64>> marks{{0, 0}};
    QElapsedTimer clock;
    clock.start();
    int lines = 0;
    size_t next = 0;
    bool gave_up = false;
    while (lines < target_lines) {
        const int batch_end = std::min(lines + CONSOLE_BATCH_LINES, target_lines);
        while (lines < batch_end) {
            const Exchange &e = cycle[next++ % cycle.size()];
            window.debug_tab->append_tx(e.sent);
            window.debug_tab->append_rx(e.answer);
            lines += e.lines;
        }
        QApplication::processEvents();
        marks.emplace_back(lines, clock.nsecsElapsed());
        if (clock.elapsed() > CONSOLE_GIVE_UP_MS) {
            gave_up = true;
            break;
        }
    }
    const double total_s = double(clock.nsecsElapsed()) / 1e9;

    // Cost per line of one stretch of batches, from the mark `from` to the mark `to`.
    const auto per_line_us = [&marks](size_t from, size_t to) {
        return double(marks[to].second - marks[from].second) / 1e3 / double(marks[to].first - marks[from].first);
    };
    // The batches within the first and the last window. Their median, not their mean, is compared:
    // one batch that another process on the machine delayed must not decide the verdict.
    size_t first_end = 1;
    while (first_end + 1 < marks.size() && marks[first_end].first < CONSOLE_WINDOW_LINES)
        ++first_end;
    size_t last_start = marks.size() - 2;
    while (last_start > 0 && marks.back().first - marks[last_start].first < CONSOLE_WINDOW_LINES)
        --last_start;
    const auto median_batch_us = [&](size_t from, size_t to) {
        std::vector<double> batches;
        for (size_t i = from; i < to; ++i)
            batches.push_back(per_line_us(i, i + 1));
        return median(batches);
    };
    const double start_us = median_batch_us(0, first_end);
    const double end_us = median_batch_us(last_start, marks.size() - 1);
    std::fprintf(stderr, "console: mean µs/line over the first window %.1f, over the last %.1f\n",
                 per_line_us(0, first_end), per_line_us(last_start, marks.size() - 1));
    // The cost along the run, per tenth of it, shows where any growth sets in.
    constexpr int CURVE_STEPS = 10;
    QString curve;
    for (int step = 0, from = 0; step < CURVE_STEPS; ++step) {
        const int end_lines = marks.back().first * (step + 1) / CURVE_STEPS;
        int to = from;
        while (to + 1 < int(marks.size()) && marks[to].first < end_lines)
            ++to;
        if (to > from)
            curve += QStringLiteral(" %1").arg(per_line_us(size_t(from), size_t(to)), 0, 'f', 1);
        from = to;
    }
    std::fprintf(stderr, "console: µs/line per tenth of the run:%s\n", qPrintable(curve));
    const int blocks = window.debug_tab->console->document()->blockCount();
    std::fprintf(stderr,
                 "console (%s): %d lines (%d blocks) in %.2f s, median %.1f µs/line over the batches of the "
                 "first %d lines, %.1f µs/line over those of the last %d, RSS %lld kB%s\n",
                 qPrintable(platform_name()), lines, blocks, total_s, start_us, marks[first_end].first, end_us,
                 marks.back().first - marks[last_start].first, process_stats::status_kib("VmRSS"),
                 gave_up ? " (gave up before the end)" : "");
    return {start_us, end_us, total_s, gave_up};
}

int run_console(int argc, char **argv, int target_lines, int runs)
{
    QApplication app(argc, argv);
    std::vector<double> starts;
    std::vector<double> ends;
    std::vector<double> ratios;
    std::vector<double> totals;
    bool gave_up = false;
    for (int i = 0; i < runs && !gave_up; ++i) {
        const ConsoleRun run = console_run(target_lines);
        starts.push_back(run.start_us);
        ends.push_back(run.end_us);
        ratios.push_back(run.end_us / run.start_us);
        totals.push_back(run.total_s);
        gave_up = run.gave_up;
    }
    const double ratio = median(ratios);
    row(QStringLiteral("Debug tab, %1 traced lines appended, shown, loop run every %2 lines (%3, median of %4 runs)")
            .arg(QLocale(QLocale::English).toString(target_lines))
            .arg(CONSOLE_BATCH_LINES)
            .arg(platform_name())
            .arg(runs),
        QStringLiteral("first 1,000: %1 µs/line, last 1,000: %2 µs/line; last/first %3 (median of the "
                       "runs' own ratios); %4 s per run")
            .arg(median(starts), 0, 'f', 1)
            .arg(median(ends), 0, 'f', 1)
            .arg(ratio, 0, 'f', 2)
            .arg(median(totals), 0, 'f', 1),
        QStringLiteral("ratio ≤ %1 (no growth)").arg(CONSOLE_TARGET_RATIO), !gave_up && ratio <= CONSOLE_TARGET_RATIO);
    return gave_up ? 1 : 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench-app startup [--runs N] [--label TEXT]\n"
                         "       bench-app idle [--seconds N] [--logging]\n"
                         "       bench-app console [--lines N] [--runs N]\n");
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
    int lines = DEFAULT_CONSOLE_LINES;
    bool logging = false;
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
        else
            return usage();
    }
    // Only the program's own name goes on to QApplication.
    int qt_argc = 1;
    if (mode == "startup" && runs >= 0)
        return run_startup(runs > 0 ? runs : DEFAULT_STARTUP_RUNS, label);
    if (mode == "idle" && seconds > 0)
        return run_idle(qt_argc, argv, seconds, logging);
    if (mode == "console" && lines > 0 && runs >= 0)
        return run_console(qt_argc, argv, lines, runs > 0 ? runs : DEFAULT_CONSOLE_RUNS);
    return usage();
}
