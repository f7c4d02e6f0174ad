// Writes PNG pictures of the window in the states a user meets most, for the documentation: the
// window is driven the way a user drives it, against the simulated device on a pseudo-terminal.
//
//   screenshots [--out DIR]      (default DIR: docs/screenshots)
//
// Headless by default (QT_QPA_PLATFORM=offscreen unless set), on a 1280x1024 screen. The emoji of
// tabs and buttons need a colour emoji font (Debian: fonts-noto-color-emoji); without one they come
// out as empty boxes. The pictures are in English whatever the system's locale. The picture at twice
// the scale comes from a second run of this program with QT_SCALE_FACTOR=2 (--scaled), since the
// scale is fixed when the application starts, and the German one from a third (--german), with the
// German translation installed before the window is made.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>

#include "about_dialog.h"
#include "app_translations.h"
#include "config_tab.h"
#include "debug_tab.h"
#include "demo_devices.h"
#include "devices/station_zelvo.h"
#include "hardware_test_tab.h"
#include "main_window.h"
#include "modal_closer.h"
#include "ota_tab.h"
#include "restore_preview_dialog.h"
#include "ser2net_server.h"
#include "serial_manager.h"
#include "settings_keeper.h"
#include "simulated_device.h"
#include "test_progress_dialog.h"
#include "widgets/progress_button.h"
#include "widgets/wrapping_label.h"
#include "window_rig.h"

namespace {

// How often the watchers below look at the window while a blocking flow pumps events.
constexpr int WATCH_INTERVAL_MS = 20;
// Upper bound for any one state to be reached; far above what the device here needs.
constexpr int STATE_TIMEOUT_MS = 30000;
// Time for layouts and deferred deletions to settle before a picture.
constexpr int SETTLE_MS = 200;

// The upload is pictured once the button shows at least this much.
constexpr int UPLOAD_SHOT_PERCENT = 50;
// Twenty chunks: long enough to catch the middle, short at the protocol's 0.2 s per chunk.
constexpr int FIRMWARE_BODY_SIZE = 20 * 1024;
// The walk test is pictured once its dialog has counted this many seconds.
constexpr int TEST_SHOT_SECONDS = 3;
constexpr int DIAG_DURATION_MS = 5000;

// Dialog frame drawn around a composed dialog: there is no window manager to draw one.
constexpr int TITLE_BAR_HEIGHT = 28;
constexpr int FRAME_WIDTH = 1;
const QColor TITLE_BAR_COLOUR(0x3c, 0x3f, 0x41);
const QColor TITLE_TEXT_COLOUR(Qt::white);
const QColor FRAME_COLOUR(0x20, 0x20, 0x20);
const QColor SHADOW_COLOUR(0, 0, 0, 70);
constexpr int SHADOW_OFFSET = 6;

// Firmware image metadata header: magic in file order, version word (patch, minor, major, unused).
const QByteArray FIRMWARE_MAGIC("\x54\x4D\x57\x46", 4);
constexpr char FIRMWARE_MAJOR = 1;
constexpr char FIRMWARE_MINOR = 3;
constexpr char FIRMWARE_PATCH = 0;
constexpr int HEADER_REST_SIZE = 8;

// The headless screen: large enough for the window's 900x700 at 100,100, as a desktop's is.
const QByteArray SCREEN_CONFIG(R"({"screens": [{"name": "shots", "x": 0, "y": 0, "width": 1280, "height": 1024}]})");
// The second run's scale, and its flag.
const QByteArray SCALE_FACTOR("2");
const char *const SCALED_FLAG = "--scaled";
// The third run's flag, and its language.
const char *const GERMAN_FLAG = "--german";
const QLocale GERMAN(QLocale::German, QLocale::Germany);

// Which pictures a run takes.
enum class Run { Main, Scaled, German };

void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool wait_until(const std::function<bool()> &condition, int timeout_ms = STATE_TIMEOUT_MS)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        pump(WATCH_INTERVAL_MS);
    }
    return true;
}

// A firmware image as a build would make it: the metadata header, then a body.
QByteArray firmware_image()
{
    QByteArray image = FIRMWARE_MAGIC;
    image.append(FIRMWARE_PATCH).append(FIRMWARE_MINOR).append(FIRMWARE_MAJOR).append('\0');
    image.append(QByteArray(HEADER_REST_SIZE, '\0'));
    image.reserve(image.size() + FIRMWARE_BODY_SIZE);
    for (int i = 0; i < FIRMWARE_BODY_SIZE; ++i)
        image.append(char((i * 31 + 7) & 0xFF));
    return image;
}

class Shooter
{
public:
    Shooter(const QString &out_dir, MainWindow &window, SimulatedDevice &device, ModalCloser &closer)
        : out_dir_(out_dir), window_(window), device_(device), closer_(closer)
    {}

    int run(Run which);

private:
    bool fail(const char *what);
    bool save(const QString &name, QWidget *dialog = nullptr);
    bool shoot_page(QWidget *page, const QString &name);
    QImage compose(QWidget *dialog) const;

    bool shoot_disconnected();
    bool shoot_refused_connect();
    bool connect_device();
    bool shoot_configuration();
    bool shoot_hardware_test();
    bool shoot_debug();
    bool shoot_firmware_update();
    bool shoot_watch_and_proof();
    bool shoot_about();
    bool shoot_remote_station();
    bool shoot_restore_preview();
    bool shoot_scaled_configuration();
    bool shoot_german_configuration();

    const QString out_dir_;
    MainWindow &window_;
    // Its widgets, found by name.
    const WindowParts parts_{window_};
    SimulatedDevice &device_;
    ModalCloser &closer_;
};

bool Shooter::fail(const char *what)
{
    std::fprintf(stderr, "screenshots: %s\n", what);
    return false;
}

// The main window, with the dialog (if any) drawn over its centre in a plain frame.
QImage Shooter::compose(QWidget *dialog) const
{
    QImage shot = window_.grab().toImage();
    if (!dialog)
        return shot;

    const QImage face = dialog->grab().toImage();
    const QSize framed(face.width() + 2 * FRAME_WIDTH, face.height() + TITLE_BAR_HEIGHT + FRAME_WIDTH);
    const QPoint origin((shot.width() - framed.width()) / 2, (shot.height() - framed.height()) / 2);

    QPainter painter(&shot);
    painter.fillRect(QRect(origin + QPoint(SHADOW_OFFSET, SHADOW_OFFSET), framed), SHADOW_COLOUR);
    painter.fillRect(QRect(origin, framed), FRAME_COLOUR);
    const QRect title_bar(origin + QPoint(FRAME_WIDTH, FRAME_WIDTH),
                          QSize(face.width(), TITLE_BAR_HEIGHT - FRAME_WIDTH));
    painter.fillRect(title_bar, TITLE_BAR_COLOUR);
    painter.setPen(TITLE_TEXT_COLOUR);
    QFont title_font = dialog->font();
    title_font.setBold(true);
    painter.setFont(title_font);
    painter.drawText(title_bar, Qt::AlignCenter, dialog->windowTitle());
    painter.drawImage(origin + QPoint(FRAME_WIDTH, TITLE_BAR_HEIGHT), face);
    return shot;
}

bool Shooter::save(const QString &name, QWidget *dialog)
{
    const QString path = QDir(out_dir_).filePath(name);
    if (!compose(dialog).save(path, "PNG"))
        return fail("a picture could not be written");
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

// The window with the given tab in front, once it has been laid out and painted.
bool Shooter::shoot_page(QWidget *page, const QString &name)
{
    parts_.tabs()->setCurrentWidget(page);
    pump(SETTLE_MS);
    return save(name);
}

bool Shooter::shoot_disconnected()
{
    return shoot_page(parts_.config_tab(), QStringLiteral("01-disconnected.png"));
}

// Another program holds the device's port, as ModemManager does for a while after a plug-in: the
// connect is refused and the status bar says why.
bool Shooter::shoot_refused_connect()
{
    SerialManager holder;
    holder.console = {};
    if (!holder.connect(device_.port_path()))
        return fail("the simulated device's port could not be held");
    parts_.connect_btn()->click();
    if (parts_.link_open())
        return fail("the window connected to a port held by another program");
    return shoot_page(parts_.config_tab(), QStringLiteral("08-refused-connect.png"));
}

// The demo's station: set up for a fixed address and an MQTT broker, and the first entry of the
// port list. The password comes with the dump, so the form shows it masked as it would for any
// typed password.
bool Shooter::connect_device()
{
    device_.set_diag_duration_ms(DIAG_DURATION_MS);
    if (parts_.port_combo()->currentText() != device_.port_path())
        return fail("the simulated device is not the current entry of the port list");

    // Ticked before connecting, so the console shows the whole connect sequence.
    parts_.enable_logging()->setChecked(true);
    parts_.connect_btn()->click();
    if (!WindowRig::looks_connected(window_))
        return fail("the window did not connect to the simulated device");
    return true;
}

bool Shooter::shoot_configuration()
{
    return shoot_page(parts_.config_tab(), QStringLiteral("02-configuration.png"));
}

bool Shooter::shoot_hardware_test()
{
    HardwareTestTab *tab = parts_.hardware_test_tab();
    parts_.tabs()->setCurrentWidget(tab);
    pump(SETTLE_MS);

    // The click blocks until the run is over; the picture is taken at one of its pumping points.
    bool shot = false;
    bool written = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        TestProgressDialog *dialog = parts_.test_dialog();
        if (shot || !dialog || !dialog->isVisible() || dialog->elapsed < TEST_SHOT_SECONDS)
            return;
        shot = true;
        written = save(QStringLiteral("04-hardware-test.png"), dialog);
    });
    watcher.start(WATCH_INTERVAL_MS);
    tab->walk_btn->click();
    watcher.stop();

    if (!shot)
        return fail("the hardware test's progress dialog was never seen");
    return written;
}

bool Shooter::shoot_debug()
{
    // The watchdog restarts after the test run; wait for one ping and its answer on the console.
    device_.clear_requests();
    if (!wait_until([&] { return device_.commands().contains(QStringLiteral("ping?")); }))
        return fail("no watchdog ping came after the test run");
    return shoot_page(parts_.debug_tab(), QStringLiteral("05-debug.png"));
}

bool Shooter::shoot_firmware_update()
{
    // A fixed place, so the log line that names the file reads the same at every run.
    QDir firmware_dir(QDir::temp().filePath(QStringLiteral("setup-zelvo-firmware")));
    if (!firmware_dir.mkpath(QStringLiteral(".")))
        return fail("no directory for the firmware image");
    const QString path = firmware_dir.filePath(QStringLiteral("stationzelvo-1.3.0.bin"));
    const QByteArray image = firmware_image();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        return fail("the firmware image could not be written");
    file.close();

    OTATab *tab = parts_.ota_tab();
    parts_.tabs()->setCurrentWidget(tab);
    tab->file_picker = [path] { return path; };
    tab->select_btn->click();
    pump(SETTLE_MS);

    // The upload blocks the event loop but pumps it at every progress report and log line.
    bool shot = false;
    bool written = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Once the status bar knows the time left, too.
        if (shot || !window_.ota_in_progress() || tab->upload_btn->progress() < UPLOAD_SHOT_PERCENT
            || !parts_.connection_status_label()->text().endsWith(QStringLiteral(" left")))
            return;
        shot = true;
        written = save(QStringLiteral("03-firmware-update.png"));
    });
    watcher.start(WATCH_INTERVAL_MS);
    tab->upload_btn->click();
    const bool ended = wait_until([&] { return shot && !window_.ota_in_progress(); });
    watcher.stop();

    firmware_dir.removeRecursively();
    if (!shot)
        return fail("the upload never reached its middle");
    if (!ended)
        return fail("the upload did not end");
    return written;
}

// The device installs the image: the status bar waits for it to come back, then says that it runs
// the uploaded version.
bool Shooter::shoot_watch_and_proof()
{
    if (!wait_until([&] { return !parts_.link_open(); }))
        return fail("the watchdog did not notice the install");
    auto *reconnect = window_.findChild<QPushButton *>(QStringLiteral("status_action_btn"));
    if (!reconnect || !reconnect->isVisible())
        return fail("the status bar offers no reconnect");
    reconnect->click();
    if (!shoot_page(parts_.ota_tab(), QStringLiteral("10-waiting-for-device.png")))
        return false;
    if (!wait_until([&] { return WindowRig::looks_connected(window_); }))
        return fail("the window did not connect again after the install");
    if (!parts_.connection_status_label()->text().endsWith(QStringLiteral(", as uploaded")))
        return fail("the status bar does not say that the image runs");
    return shoot_page(parts_.ota_tab(), QStringLiteral("11-running-as-uploaded.png"));
}

// At twice the scale the form is taller than the page: scrolled down to its buttons.
bool Shooter::shoot_scaled_configuration()
{
    parts_.tabs()->setCurrentWidget(parts_.config_tab());
    pump(SETTLE_MS);
    auto *form = qobject_cast<StationZelvoWidget *>(parts_.config_page());
    auto *scroll = parts_.config_tab()->findChild<QScrollArea *>();
    if (!form || !scroll)
        return fail("the Configuration page shows no form in a scroll area");
    scroll->ensureWidgetVisible(form->reboot_btn);
    return shoot_page(parts_.config_tab(), QStringLiteral("07-configuration-scaled.png"));
}

// The connected window in German: the page with the most text, and the status bar.
bool Shooter::shoot_german_configuration()
{
    return shoot_page(parts_.config_tab(), QStringLiteral("09-configuration-de.png"));
}

bool Shooter::shoot_about()
{
    parts_.tabs()->setCurrentWidget(parts_.config_tab());
    pump(SETTLE_MS);

    // The dialog runs modally; it is pictured and closed from the event loop it runs.
    bool written = false;
    bool seen = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<AboutDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        seen = true;
        written = save(QStringLiteral("06-about.png"), dialog);
        dialog->accept();
    });
    watcher.start(SETTLE_MS);
    window_._show_about();
    watcher.stop();

    if (!seen)
        return fail("the About dialog was never seen");
    return written;
}

// The same station reached through a ser2net on the loopback, as a site's would serve it: named
// with "Other port…" as its rfc2217:// URL, then connected. Needs ser2net (scripts/install-deps).
bool Shooter::shoot_remote_station()
{
    if (parts_.link_open())
        parts_.connect_btn()->click();
    Ser2netServer ser2net(QStringList{device_.port_path()});
    if (!ser2net.start())
        return fail("ser2net did not start (is it installed?)");
    const QString url = ser2net.accepters().constFirst().rfc2217_url();
    if (!WindowRig::name_other_port(window_, url))
        return fail("the Other port dialog never showed");
    parts_.connect_btn()->click();
    if (!wait_until([&] { return WindowRig::looks_connected(window_); }))
        return fail("the window did not connect to the station through ser2net");
    const bool written = shoot_page(parts_.config_tab(), QStringLiteral("12-remote-station.png"));
    // Closed before ser2net goes, as a user would.
    parts_.connect_btn()->click();
    return written;
}

// "Restore…" from a backup that moves the station to another network: the preview before anything
// is written, which is cancelled, so the device keeps its settings.
bool Shooter::shoot_restore_preview()
{
    // A fixed place, so the preview's text reads the same at every run.
    QDir dir(QDir::temp().filePath(QStringLiteral("setup-zelvo-backup")));
    if (!dir.mkpath(QStringLiteral(".")))
        return fail("no directory for the backup file");
    const QString path = dir.filePath(QStringLiteral("station-backup.json"));
    const QByteArray backup = R"({
    "device": "StationZelvo",
    "firmware_version": "1.3.0",
    "format_version": 1,
    "settings": {
        "broker": "10.0.0.5:1883", "dhcp": "off", "gateway": "10.0.0.1", "ip": "10.0.0.20",
        "mode": "MQTT", "mqtt_client": "antenna_box", "mqtt_pass": "backup-password",
        "mqtt_user": "station", "netmask": "255.255.255.0", "port": "28050", "transport": "TCP"
    }
})";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(backup) != backup.size())
        return fail("the backup file could not be written");
    file.close();
    auto *keeper = window_.findChild<SettingsKeeper *>(QStringLiteral("settings_keeper"));
    auto *form = qobject_cast<StationZelvoWidget *>(parts_.config_page());
    if (!keeper || !form)
        return fail("the window has no restore");
    keeper->open_picker = [path] { return path; };
    parts_.tabs()->setCurrentWidget(parts_.config_tab());
    pump(SETTLE_MS);

    bool written = false;
    bool seen = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<RestorePreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        seen = true;
        written = save(QStringLiteral("13-restore-preview.png"), dialog);
        dialog->reject();
    });
    watcher.start(SETTLE_MS);
    form->restore_btn->click();
    watcher.stop();
    dir.removeRecursively();

    if (!seen)
        return fail("the restore preview was never seen");
    return written;
}

int Shooter::run(Run which)
{
    if (!QDir().mkpath(out_dir_)) {
        fail("the output directory could not be made");
        return 1;
    }
    window_.show();
    pump(SETTLE_MS);

    bool ok = false;
    switch (which) {
    case Run::Main:
        ok = shoot_disconnected() && shoot_refused_connect() && connect_device() && shoot_configuration()
             && shoot_hardware_test() && shoot_debug() && shoot_firmware_update() && shoot_watch_and_proof()
             && shoot_about() && shoot_restore_preview() && shoot_remote_station();
        break;
    case Run::Scaled:
        ok = connect_device() && shoot_scaled_configuration();
        break;
    case Run::German:
        ok = connect_device() && shoot_german_configuration();
        break;
    }
    if (!ok)
        return 1;
    // A box that came up (and was closed) means some picture shows a state nobody asked for.
    if (!closer_.seen.isEmpty()) {
        std::fprintf(stderr, "screenshots: an unexpected box came up: %s\n",
                     qPrintable(closer_.seen.first().title + QStringLiteral(": ") + closer_.seen.first().text));
        return 1;
    }
    return 0;
}

// This program again, with `flag`, for the pictures that need a start of their own; at twice the
// scale for --scaled.
int run_copy(const char *flag, const QString &out_dir)
{
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (std::strcmp(flag, SCALED_FLAG) == 0)
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(SCALE_FACTOR));
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    copy.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(flag), QStringLiteral("--out"), out_dir});
    if (!copy.waitForFinished(STATE_TIMEOUT_MS) || copy.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "screenshots: the run with %s did not end\n", flag);
        return 1;
    }
    return copy.exitCode();
}

} // namespace

int main(int argc, char **argv)
{
    QString out_dir = QStringLiteral("docs/screenshots");
    Run which = Run::Main;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_dir = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], SCALED_FLAG) == 0) {
            which = Run::Scaled;
        } else if (std::strcmp(argv[i], GERMAN_FLAG) == 0) {
            which = Run::German;
        } else {
            std::fprintf(stderr, "usage: screenshots [--out DIR]\n");
            return 2;
        }
    }
    // Kept until the end: the run at twice the scale reads the screen's configuration too.
    QTemporaryDir screen_dir;
    // Plain offscreen would show Qt's 800x800 screen, on which the window shrinks to fit.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        QFile screen_config(screen_dir.filePath(QStringLiteral("screen.json")));
        if (!screen_dir.isValid() || !screen_config.open(QIODevice::WriteOnly)
            || screen_config.write(SCREEN_CONFIG) != SCREEN_CONFIG.size()) {
            std::fprintf(stderr, "screenshots: the screen's configuration could not be written\n");
            return 1;
        }
        screen_config.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screen_config.fileName()));
    }

    QApplication app(argc, argv);
    // Before the window, whose texts are translated as it is built.
    if (which == Run::German && !install_translations(GERMAN)) {
        std::fprintf(stderr, "screenshots: the German translation is not in the program\n");
        return 1;
    }
    // The window lists the simulated device the way the demo does, ahead of the system's ports.
    DemoDevices devices(1);
    if (!devices.start()) {
        std::fprintf(stderr, "screenshots: the simulated device did not start\n");
        return 1;
    }
    MainWindow window(nullptr, devices.port_source());
    // A box would stall the run; the closer closes it, and the run then fails (see Shooter::run).
    ModalCloser closer;
    Shooter shooter(out_dir, window, devices.device(0), closer);
    const int result = shooter.run(which);
    if (result != 0 || which != Run::Main)
        return result;
    const int scaled = run_copy(SCALED_FLAG, out_dir);
    return scaled != 0 ? scaled : run_copy(GERMAN_FLAG, out_dir);
}
