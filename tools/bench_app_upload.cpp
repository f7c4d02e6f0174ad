// bench-app upload: the window's own upload of a 256 KiB image at the protocol's pace, against its
// floor, the device in a child process.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "bench_app.h"
#include "bench_app_device.h"
#include "main_window.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "process_stats.h"
#include "ser2net_rig.h"
#include "widgets/progress_button.h"
#include "window_rig.h"

namespace bench_app {

namespace {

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

} // namespace

// The window's own upload at the protocol's pace, as a user starts it: the image chosen on the
// Firmware Update tab, the upload button clicked, until the tab reports the end.
int run_upload(int argc, char **argv, const QString &ser2net_scheme)
{
    std::optional<DeviceProcess> device = fork_device();
    if (!device) {
        std::fprintf(stderr, "bench-app: the simulated device did not start\n");
        return 1;
    }
    // Over a station at a site, as the window reaches it: ser2net in a process of its own before
    // the device's pty, named by its URL. Neither process is counted as the window's.
    std::unique_ptr<Ser2netRig> ser2net;
    QString port = device->port;
    QString link = QStringLiteral("a pty");
    if (!ser2net_scheme.isEmpty()) {
        ser2net = std::make_unique<Ser2netRig>(device->port);
        if (!ser2net->start()) {
            std::fprintf(stderr, "bench-app: ser2net did not start: %s\n", qPrintable(ser2net->error()));
            stop_device(*device);
            return 1;
        }
        const bool raw = ser2net_scheme == QLatin1String("tcp");
        port = raw ? ser2net->tcp_url() : ser2net->rfc2217_url();
        link = raw ? QStringLiteral("ser2net on the loopback, tcp://")
                   : QStringLiteral("ser2net on the loopback, "
                                    "rfc2217://");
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
        WindowRig::click_connect(window, port);
        if (!WindowRig::looks_connected(window)) {
            std::fprintf(stderr, "bench-app: the window did not connect to %s\n", qPrintable(port));
            stop_device(*device);
            return 1;
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bench-upload.bin"));
        if (!dir.isValid() || !WindowRig::choose_image(window, path, image)) {
            std::fprintf(stderr, "bench-app: cannot write the image to %s\n", qPrintable(path));
            stop_device(*device);
            return 1;
        }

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
    // ser2net first: it holds the device's pty.
    ser2net.reset();
    const DeviceReport received = stop_device(*device);
    const bool intact = received.image_size == image.size()
                        && received.image_crc32 == OTAManager::_calculate_crc32(image) && received.applied;

    const double upload_s = double(end_ns - first_line_ns) / 1e9;
    const double from_click_s = double(end_ns) / 1e9;
    const bool measured = finished && first_line_ns >= 0;
    const double floor_ratio = upload_s / UPLOAD_FLOOR_S;
    const double quiet_ratio = upload_s / (UPLOAD_FLOOR_S + UPLOAD_QUIET_S);
    std::fprintf(
        stderr,
        "upload (%s, %s): %s, device %s (%lld bytes, APPLY %s); %.3f s from the click, %.3f s from the upload's "
        "first line; CPU %.3f s\n",
        qPrintable(platform_name()), qPrintable(link),
        !finished ? "did not finish" : (succeeded ? "succeeded" : "FAILED"),
        intact ? "has the image intact" : "does NOT have the image intact", static_cast<long long>(received.image_size),
        received.applied ? "received" : "not received", from_click_s, upload_s, cpu_s);
    if (!measured)
        return 1;
    const bool ran_right = succeeded && intact;
    row(QStringLiteral("The window's upload of a %1 KiB image at the protocol's pace (setup-zelvo's main window, "
                       "shown, %2; the device in a process of its own, over %3)")
            .arg(UPLOAD_IMAGE_SIZE / 1024)
            .arg(platform_name(), link),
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
    row(QStringLiteral("CPU of the window during its upload (%1, over %2)").arg(platform_name(), link),
        QStringLiteral("%1 % of one core (%2 s over %3 s, all the window's threads; none of the device's)")
            .arg(cpu_percent, 0, 'f', 2)
            .arg(cpu_s, 0, 'f', 3)
            .arg(from_click_s, 0, 'f', 1),
        QStringLiteral("≤ %1 %").arg(UPLOAD_CPU_TARGET_PERCENT), ran_right && cpu_percent <= UPLOAD_CPU_TARGET_PERCENT);
    return ran_right ? 0 : 1;
}

} // namespace bench_app
