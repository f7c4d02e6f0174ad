// Figures of the whole application, each printed as a markdown table row with its target:
//
//   bench-app startup [--runs N] [--label TEXT] [--parts] [--seed N]
//                                                 start-up time and memory of setup-zelvo against
//                                                 bare-window, both measured by the start-up probe,
//                                                 in rounds of a random order (--seed repeats a run's);
//                                                 --parts adds what each part of the first screen costs
//   bench-app idle [--seconds N] [--logging]      CPU of the connected window with only the
//                                                 watchdog at work (the device runs in a child process)
//   bench-app console [--lines N] [--runs N]      cost per line of the Debug tab as its console grows
//   bench-app memory [--lines N]                  memory per line of the Debug tab, and after its Clear
//   bench-app upload                              the window's own upload of a 256 KiB image at the
//                                                 protocol's pace, against its floor (the device runs
//                                                 in a child process)
//
// The platform is whatever QT_QPA_PLATFORM says (xcb under Xvfb, or offscreen).
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <optional>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_stats.h"
#include "debug_tab.h"
#include "main_window.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "process_stats.h"
#include "simulated_device.h"
#include "widgets/progress_button.h"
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
// The window's upload: an image of 256 chunks, INIT and VERIFY, each exchange at least the settle
// wait, then the wait after APPLY; on top of that the line must be quiet before INIT, before VERIFY
// and after VERIFY's OK.
constexpr int UPLOAD_IMAGE_SIZE = 256 * 1024;
constexpr int UPLOAD_EXCHANGES = UPLOAD_IMAGE_SIZE / CHUNK_SIZE + 2;
constexpr double UPLOAD_FLOOR_S = UPLOAD_EXCHANGES * OTAManager::SETTLE_DELAY + OTAManager::APPLY_DELAY;
constexpr double UPLOAD_QUIET_S = 2 * OTAManager::LINE_QUIET + OTAManager::VERIFY_QUIET;
constexpr double UPLOAD_TARGET_RATIO = 1.01;
constexpr double UPLOAD_CPU_TARGET_PERCENT = 5.0;
constexpr int UPLOAD_GIVE_UP_MS = 3 * 60 * 1000;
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

// ---- idle CPU ----

// The device runs in a child process, so none of its work is counted as the application's.
// The child reports the pty's path and lives until the parent closes its end of the pipe; then it
// reports what it received on the same pipe and ends.
struct DeviceProcess
{
    pid_t pid = -1;
    int keep_alive_fd = -1;
    int report_fd = -1;
    QString port;
};

// What the device had at its end: the image it assembled from the chunks and whether APPLY came.
struct DeviceReport
{
    qint64 image_size = -1;
    quint32 image_crc32 = 0;
    bool applied = false;
};

[[noreturn]] void serve_device(int path_fd, int alive_fd)
{
    {
        SimulatedDevice device;
        // Nothing reads the requests back: the device as zelvo-sim runs it.
        device.set_request_log(false);
        const QByteArray path = device.start() ? device.port_path().toLocal8Bit() : QByteArray();
        const QByteArray line = path + '\n';
        if (::write(path_fd, line.constData(), size_t(line.size())) < 0)
            ::_exit(1);
        char byte = 0;
        while (::read(alive_fd, &byte, 1) < 0 && errno == EINTR) {}
        const QByteArray image = device.received_image();
        const QByteArray report = QByteArray::number(image.size()) + ' '
                                  + QByteArray::number(OTAManager::_calculate_crc32(image)) + ' '
                                  + (device.applied() ? "1" : "0") + '\n';
        if (::write(path_fd, report.constData(), size_t(report.size())) < 0)
            ::_exit(1);
        ::close(path_fd);
        // The device's destructor joins its thread and closes the pty.
    }
    ::_exit(0);
}

QByteArray read_line(int fd)
{
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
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
    DeviceProcess device{pid, alive_pipe[1], path_pipe[0], QString::fromLocal8Bit(read_line(path_pipe[0]))};
    if (device.port.isEmpty())
        return std::nullopt;
    return device;
}

DeviceReport stop_device(DeviceProcess &device)
{
    ::close(device.keep_alive_fd);
    const QList<QByteArray> fields = read_line(device.report_fd).split(' ');
    ::close(device.report_fd);
    int status = 0;
    ::waitpid(device.pid, &status, 0);
    DeviceReport report;
    if (fields.size() == 3) {
        report.image_size = fields[0].toLongLong();
        report.image_crc32 = fields[1].toUInt();
        report.applied = fields[2] == "1";
    }
    return report;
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
        const WindowParts parts(window);
        window.show();
        if (logging) {
            parts.tabs()->setCurrentWidget(parts.debug_tab());
            parts.enable_logging()->setChecked(true);
        }
        rescue_from_modal_later(&window);
        WindowRig::click_connect(window, device->port);
        if (!WindowRig::looks_connected(window)) {
            std::fprintf(stderr, "bench-app: the window did not connect to %s\n", qPrintable(device->port));
            stop_device(*device);
            return 1;
        }
        int pings = 0;
        QObject::connect(parts.ping_timer(), &QTimer::timeout, &window, [&pings] { ++pings; });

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
        parts.connect_btn()->click();
    }
    stop_device(*device);
    return rc;
}

// ---- the window's upload ----

QByteArray upload_image()
{
    QByteArray image(UPLOAD_IMAGE_SIZE, Qt::Uninitialized);
    quint32 state = 0x12345678;
    for (char &byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return image;
}

// The window's own upload at the protocol's pace, as a user starts it: the image chosen on the
// Firmware Update tab, the upload button clicked, until the tab reports the end.
int run_upload(int argc, char **argv)
{
    std::optional<DeviceProcess> device = fork_device();
    if (!device) {
        std::fprintf(stderr, "bench-app: the simulated device did not start\n");
        return 1;
    }
    const QByteArray image = upload_image();
    bool finished = false;
    bool succeeded = false;
    // From the click: the first line of the upload procedure (its size line), and the end.
    qint64 first_line_ns = -1;
    qint64 end_ns = -1;
    double cpu_s = 0;
    {
        QApplication app(argc, argv);
        MainWindow window;
        const WindowParts parts(window);
        window.show();
        WindowRig::click_connect(window, device->port);
        if (!WindowRig::looks_connected(window)) {
            std::fprintf(stderr, "bench-app: the window did not connect to %s\n", qPrintable(device->port));
            stop_device(*device);
            return 1;
        }
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("bench-upload.bin")));
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) {
            std::fprintf(stderr, "bench-app: cannot write the image to %s\n", qPrintable(file.fileName()));
            stop_device(*device);
            return 1;
        }
        file.close();
        const QString path = file.fileName();
        parts.ota_tab()->file_picker = [path] { return path; };
        parts.select_btn()->click();

        QElapsedTimer clock;
        QTextEdit *const logs = parts.ota_logs();
        QObject::connect(logs, &QTextEdit::textChanged, &window, [&] {
            if (first_line_ns < 0 && logs->document()->lastBlock().text().startsWith(QLatin1String("Firmware size:")))
                first_line_ns = clock.nsecsElapsed();
        });
        QObject::connect(parts.ota_tab(), &OTATab::ota_finished, &window, [&](bool success) {
            end_ns = clock.nsecsElapsed();
            finished = true;
            succeeded = success;
            QApplication::quit();
        });
        // An upload that hangs ends the run; so does a box nobody expected, which no one closes.
        QTimer::singleShot(UPLOAD_GIVE_UP_MS, &app, &QApplication::quit);
        const double cpu_before = process_stats::cpu_seconds();
        clock.start();
        parts.upload_btn()->click();
        if (!finished)
            QApplication::exec();
        cpu_s = process_stats::cpu_seconds() - cpu_before;
        if (parts.link_open())
            parts.connect_btn()->click();
    }
    const DeviceReport received = stop_device(*device);
    const bool intact = received.image_size == image.size()
                        && received.image_crc32 == OTAManager::_calculate_crc32(image) && received.applied;

    const double upload_s = double(end_ns - first_line_ns) / 1e9;
    const double from_click_s = double(end_ns) / 1e9;
    const bool measured = finished && first_line_ns >= 0;
    const double floor_ratio = upload_s / UPLOAD_FLOOR_S;
    const double quiet_ratio = upload_s / (UPLOAD_FLOOR_S + UPLOAD_QUIET_S);
    std::fprintf(stderr,
                 "upload (%s): %s, device %s (%lld bytes, APPLY %s); %.3f s from the click, %.3f s from the upload's "
                 "first line; CPU %.3f s\n",
                 qPrintable(platform_name()), !finished ? "did not finish" : (succeeded ? "succeeded" : "FAILED"),
                 intact ? "has the image intact" : "does NOT have the image intact",
                 static_cast<long long>(received.image_size), received.applied ? "received" : "not received",
                 from_click_s, upload_s, cpu_s);
    if (!measured)
        return 1;
    const bool ran_right = succeeded && intact;
    row(QStringLiteral("The window's upload of a %1 KiB image at the protocol's pace (setup-zelvo's main window, "
                       "shown, %2; the device in a process of its own)")
            .arg(UPLOAD_IMAGE_SIZE / 1024)
            .arg(platform_name()),
        QStringLiteral("%1 s from its first log line to the end (%2 s from the click, with the window's %13 s "
                       "start delay); %3 × the protocol's floor of %4 s (%5 exchanges × %6 s + %7 s after APPLY), "
                       "%8 × the floor plus the quiet line, %9 s (%10 s before INIT and before VERIFY, %11 s after "
                       "VERIFY's OK)%12")
            .arg(upload_s, 0, 'f', 2)
            .arg(from_click_s, 0, 'f', 2)
            .arg(floor_ratio, 0, 'f', 4)
            .arg(UPLOAD_FLOOR_S, 0, 'f', 1)
            .arg(UPLOAD_EXCHANGES)
            .arg(OTAManager::SETTLE_DELAY)
            .arg(OTAManager::APPLY_DELAY)
            .arg(quiet_ratio, 0, 'f', 4)
            .arg(UPLOAD_FLOOR_S + UPLOAD_QUIET_S, 0, 'f', 1)
            .arg(OTAManager::LINE_QUIET)
            .arg(OTAManager::VERIFY_QUIET)
            .arg(ran_right ? QString() : QStringLiteral("; **the upload failed or the image did not arrive intact**"))
            .arg(MainWindow::OTA_START_DELAY_MS / MS_PER_S),
        QStringLiteral("≤ %1 × the floor plus the quiet line").arg(UPLOAD_TARGET_RATIO),
        ran_right && quiet_ratio <= UPLOAD_TARGET_RATIO);
    const double cpu_percent = cpu_s / from_click_s * 100.0;
    row(QStringLiteral("CPU of the window during its upload (%1)").arg(platform_name()),
        QStringLiteral("%1 % of one core (%2 s over %3 s, all the window's threads; none of the device's)")
            .arg(cpu_percent, 0, 'f', 2)
            .arg(cpu_s, 0, 'f', 3)
            .arg(from_click_s, 0, 'f', 1),
        QStringLiteral("≤ %1 %").arg(UPLOAD_CPU_TARGET_PERCENT), ran_right && cpu_percent <= UPLOAD_CPU_TARGET_PERCENT);
    return ran_right ? 0 : 1;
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
    const WindowParts parts(window);
    window.show();
    parts.tabs()->setCurrentWidget(parts.debug_tab());
    parts.enable_logging()->setChecked(true);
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
    const WindowParts parts(window);
    DebugTab &debug_tab = *parts.debug_tab();
    const Memory empty = memory_now();
    constexpr int ROUNDS = 2;
    Memory full[ROUNDS];
    Memory cleared[ROUNDS];
    int lines = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        TrafficFeed feed;
        lines = 0;
        while (lines < target_lines) {
            lines = feed.append(debug_tab, CONSOLE_BATCH_LINES, target_lines);
            QApplication::processEvents();
        }
        full[round] = memory_now();
        parts.clear_btn()->click();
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
    std::fprintf(stderr, "usage: bench-app startup [--runs N] [--label TEXT] [--parts] [--seed N]\n"
                         "       bench-app idle [--seconds N] [--logging]\n"
                         "       bench-app console [--lines N] [--runs N]\n"
                         "       bench-app memory [--lines N]\n"
                         "       bench-app upload\n");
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
    std::optional<std::uint64_t> seed;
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
        else if (std::strcmp(argv[i], "--seed") == 0 && has_value) {
            bool ok = false;
            seed = QByteArray(argv[++i]).toULongLong(&ok);
            if (!ok)
                return usage();
        } else
            return usage();
    }
    // Only the program's own name goes on to QApplication.
    int qt_argc = 1;
    if (mode == "startup" && runs >= 0) {
        // Unless given, a seed of its own for every run, printed so that the run can be repeated.
        if (!seed)
            seed = (std::uint64_t(std::random_device{}()) << 32) | std::random_device{}();
        return run_startup(runs > 0 ? runs : DEFAULT_STARTUP_RUNS, label, parts, *seed);
    }
    if (mode == "idle" && seconds > 0)
        return run_idle(qt_argc, argv, seconds, logging);
    if (mode == "console" && lines >= 0 && runs >= 0)
        return run_console(qt_argc, argv, lines > 0 ? lines : DEFAULT_CONSOLE_LINES,
                           runs > 0 ? runs : DEFAULT_CONSOLE_RUNS);
    if (mode == "memory" && lines >= 0)
        return run_memory(qt_argc, argv, lines > 0 ? lines : DEFAULT_MEMORY_LINES);
    if (mode == "upload" && argc == 2)
        return run_upload(qt_argc, argv);
    return usage();
}
