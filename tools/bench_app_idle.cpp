// bench-app idle: the CPU of the connected window with only the watchdog at work, the device in a
// child process.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "bench_app.h"
#include "bench_app_device.h"
#include "main_window.h"
#include "process_stats.h"
#include "window_rig.h"

namespace bench_app {

namespace {

constexpr double IDLE_TARGET_PERCENT = 1.0;
// Before measuring: the window has painted and the first pings have gone out.
constexpr int IDLE_WARMUP_MS = 4000;
constexpr int MODAL_RESCUE_MS = 10000;

// A box nobody expected would stall the run; one timer closes it, so no polling adds to the CPU.
void rescue_from_modal_later(QObject *context)
{
    QTimer::singleShot(MODAL_RESCUE_MS, context, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
}

} // namespace

// Returns 1 when the device or the connection fails, or when the window ends disconnected or short
// of pings; CPU over the target fails only the row.
int run_idle(int argc, char **argv, int seconds, bool logging)
{
    // Forked before QApplication exists, so the child inherits no window-system connection or GUI
    // threads.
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
        // A tab behind another is not painted, so the Debug tab goes in front to have its drawing
        // measured too.
        if (logging) {
            parts.tabs()->setCurrentWidget(parts.debug_tab());
            parts.enable_logging()->setChecked(true);
        }
        // Armed before the connect click, so a box opened by that click is closed as well.
        rescue_from_modal_later(&window);
        WindowRig::click_connect(window, device->port);
        if (!WindowRig::looks_connected(window)) {
            std::fprintf(stderr, "bench-app: the window did not connect to %s\n", qPrintable(device->port));
            stop_device(*device);
            return 1;
        }
        int pings = 0;
        QObject::connect(parts.ping_timer(), &QTimer::timeout, &window, [&pings] { ++pings; });

        // quit ends only this exec; the window and its timers live on into the measured one.
        QTimer::singleShot(IDLE_WARMUP_MS, &app, &QApplication::quit);
        QApplication::exec();

        pings = 0;
        // The CPU clock is read before the wall clock starts and again after it is read, so the
        // CPU span encloses the wall span. 0.05 s of CPU over 10 s of wall gives 0.5 %.
        const double cpu_before = process_stats::cpu_seconds();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
        QApplication::exec();
        const double wall_s = double(wall.elapsed()) / MS_PER_S;
        const double cpu_s = process_stats::cpu_seconds() - cpu_before;
        const bool still_connected = WindowRig::looks_connected(window);
        // Whole intervals only: were the interval 3000 ms, 10 s would give 10000 / 3000 = 3. One
        // fewer still passes below, since the timer's phase or a late tick can push one past the
        // end.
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
    // Comes after the block has destroyed the window, so the device outlasts its user. The report
    // is not needed here, but the call also reaps the child.
    stop_device(*device);
    return rc;
}

} // namespace bench_app
