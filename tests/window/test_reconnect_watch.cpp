#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "config_tab.h"
#include "console_capture.h"
#include "debug_tab.h"
#include "devices/station_zelvo.h"
#include "firmware_proof.h"
#include "main_window.h"
#include "modal_closer.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "reconnect_watch.h"
#include "simulated_device.h"
#include "widgets/progress_button.h"
#include "widgets/wrapping_label.h"
#include "window_rig.h"

namespace {

// The watchdog's first ping (2 s) and its 0.3 s time-out, with room to spare.
constexpr int WATCHDOG_WAIT_MS = 5000;
// A few looks of the watch, each at most a type query's wait.
constexpr int LOOKS_WAIT_MS = 3000;
constexpr int UPLOAD_WAIT_MS = 30000;
const QString SERIAL = QStringLiteral("SIM0001");
const QString RECONNECT = QStringLiteral("Reconnect when back");
constexpr int ASK_AGAIN_MS = 1000;
const QString DID_NOT_RESTART = QStringLiteral("The device did not restart after the upload; it still runs 2.0.0");
const QString AS_UPLOADED = QStringLiteral("Running 2.0.0, as uploaded");
const QString INSTALLING = QStringLiteral("Device installing the new firmware: press Reconnect when back");
// The last of the ten lines a successful upload logs, which stay the log's end until the proof.
const QString DISCONNECT_LINE = QStringLiteral("💡 The device will disconnect automatically");

PortInfo usb_port(const SimulatedDevice &device, const QString &serial)
{
    return PortInfo{device.port_path(), QStringLiteral("StationZelvo"), QStringLiteral("Zelvo"), serial, {}, {}};
}

} // namespace

// A window whose port list is what the test says it is, over simulated devices: the system's own
// ports stay out of it, and a device can come back under another name.
class WatchRig : public WindowParts
{
public:
    // The window is built after the base, which only keeps it until then.
    WatchRig() : WindowParts(window) {}

    ConsoleCapture console;
    SimulatedDevice device;
    QList<PortInfo> listed;
    // How often the list was asked for: a watch asks at each look.
    int listings = 0;
    MainWindow window{nullptr, [this] {
                          ++listings;
                          return listed;
                      }};
    ModalCloser closer;

    bool start(const QString &serial = SERIAL)
    {
        if (!device.start())
            return false;
        listed = {usb_port(device, serial)};
        // The tests' devices are back within a second or two: asked again after one, not five.
        watch()->ask_again_ms = ASK_AGAIN_MS;
        window.show();
        refresh_btn()->click();
        return true;
    }
    void connect_to(const QString &port)
    {
        port_combo()->setCurrentIndex(port_combo()->findText(port));
        connect_btn()->click();
    }
    QString status() const { return connection_status_label()->text(); }
    QPushButton *button() const { return window.findChild<QPushButton *>(QStringLiteral("status_action_btn")); }
    bool button_reads(const QString &text) const { return button()->isVisible() && button()->text() == text; }
    ReconnectWatch *watch() const { return window.findChild<ReconnectWatch *>(QStringLiteral("reconnect_watch")); }
    // Connected, and the watchdog has given up on the device since.
    bool lose_to_silence()
    {
        connect_to(device.port_path());
        if (!WindowRig::looks_connected(window))
            return false;
        device.set_model_enabled(false);
        return WindowRig::wait_until([this] { return !link_open(); }, WATCHDOG_WAIT_MS);
    }
    // Connected, the image uploaded in full and the watchdog lost the installing device; false
    // when any of it did not happen.
    bool install(const QByteArray &image, QTemporaryDir &dir)
    {
        connect_to(device.port_path());
        if (!WindowRig::looks_connected(window))
            return false;
        if (!WindowRig::choose_image(window, dir.filePath(QStringLiteral("fw.bin")), image))
            return false;
        QSignalSpy finished(ota_tab(), &OTATab::ota_finished);
        upload_btn()->click();
        return WindowRig::wait_until([&] { return finished.count() == 1; }, UPLOAD_WAIT_MS)
               && finished.at(0).at(0).toBool()
               && WindowRig::wait_until([this] { return !link_open(); }, WATCHDOG_WAIT_MS);
    }
    QStringList upload_log() const { return ota_logs()->toPlainText().split(QLatin1Char('\n')); }
};

class TestReconnectWatch : public QObject
{
    Q_OBJECT

private slots:
    // The lines that tell of a device gone carry the button; a line the user caused does not.
    void offer_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("offered");
        QTest::newRow("ping unanswered") << "ping"
                                         << "Device stopped answering" << true;
        QTest::newRow("reboot through the form") << "reboot"
                                                 << "Device rebooting: press Reconnect when back" << true;
        QTest::newRow("port gone before the connect") << "gone"
                                                      << "is gone: plug the device in" << true;
        QTest::newRow("lost while connecting") << "lost"
                                               << "while connecting: " << true;
        QTest::newRow("Disconnect pressed") << "disconnect"
                                            << "Disconnected" << false;
    }

    void offer()
    {
        QFETCH(QString, ending);
        QFETCH(QString, says);
        QFETCH(bool, offered);

        WatchRig rig;
        // Back soon after a reboot, so that Connect finds it again.
        rig.device.set_reboot_silence_ms(300);
        QVERIFY(rig.start());
        QVERIFY(!rig.button()->isVisible());
        if (ending == QLatin1String("lost")) {
            // The line goes at the dump, as a board unplugged right then.
            rig.device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                return request.command == QLatin1String("config?") ? reply::hang_up() : model();
            });
            rig.connect_to(rig.device.port_path());
            QCOMPARE(rig.closer.titles(), QStringList{QStringLiteral("Connection Error")});
        } else if (ending == QLatin1String("gone")) {
            rig.listed.append(PortInfo{QStringLiteral("/dev/zelvo-no-such-port"), {}, {}, {}, {}, {}});
            rig.refresh_btn()->click();
            rig.connect_to(QStringLiteral("/dev/zelvo-no-such-port"));
        } else {
            rig.connect_to(rig.device.port_path());
            QVERIFY(WindowRig::looks_connected(rig.window));
            QVERIFY(!rig.button()->isVisible());
            if (ending == QLatin1String("ping")) {
                rig.device.set_model_enabled(false);
            } else if (ending == QLatin1String("reboot")) {
                rig.closer.answer_next(QMessageBox::Yes);
                qobject_cast<StationZelvoWidget *>(rig.config_page())->reboot_btn->click();
            } else {
                rig.connect_btn()->click();
            }
            QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WATCHDOG_WAIT_MS);
        }
        QVERIFY2(rig.status().contains(says), qPrintable(rig.status()));
        QCOMPARE(rig.button_reads(RECONNECT), offered);
        if (!offered)
            return;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(rig.button());
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), RECONNECT);
        if (ending == QLatin1String("lost"))
            return;
        // The next change of state takes the line, and the button goes with it.
        rig.port_combo()->setCurrentIndex(rig.port_combo()->findText(rig.device.port_path()));
        rig.device.set_model_enabled(true);
        QTest::qWait(ReconnectWatch::LOOK_INTERVAL_MS * 2);
        QVERIFY2(!rig.link_open(), "nothing reconnects without the button");
        rig.connect_btn()->click();
        QVERIFY(WindowRig::looks_connected(rig.window));
        QVERIFY(!rig.button()->isVisible());
    }

    // While the device is silent the watch only looks, and shows nothing of its looks; once the
    // device answers, the window connects in full, as Connect would.
    void silentThenBack_waitsQuietlyThenConnects()
    {
        WatchRig rig;
        QVERIFY(rig.start());
        // Recording, so that a line of the watch's would show.
        rig.enable_logging()->setChecked(true);
        QVERIFY(rig.lose_to_silence());
        const QStringList out = rig.console.out;
        const QStringList err = rig.console.err;
        const QString debug = rig.debug_console()->toPlainText();
        rig.device.clear_requests();

        rig.button()->click();
        const QString port = rig.device.port_path();
        QCOMPARE(rig.status(), QStringLiteral("Waiting for %1 to come back…").arg(port));
        QVERIFY(rig.button_reads(QStringLiteral("Cancel")));
        // It does ask, on the port itself: the type query and nothing else.
        QTRY_VERIFY_WITH_TIMEOUT(rig.device.commands().size() >= 2, LOOKS_WAIT_MS);
        QVERIFY(!rig.link_open());
        QVERIFY(rig.device.commands().count(QStringLiteral("device?")) >= 2);
        QCOMPARE(rig.device.commands().filter(QRegularExpression("^(?!device\\?$)")), QStringList());
        QCOMPARE(rig.console.out, out);
        QCOMPARE(rig.console.err, err);
        QCOMPARE(rig.debug_console()->toPlainText(), debug);
        QCOMPARE(rig.closer.titles(), QStringList());
        QCOMPARE(rig.status(), QStringLiteral("Waiting for %1 to come back…").arg(port));

        rig.device.set_model_enabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(WindowRig::looks_connected(rig.window), LOOKS_WAIT_MS);
        QCOMPARE(rig.port_combo()->current_port(), port);
        QCOMPARE(rig.status(), QStringLiteral("Connected to %1: StationZelvo, firmware 1.2.3").arg(port));
        QVERIFY(!rig.button()->isVisible());
        QVERIFY(!rig.watch()->running());
        QCOMPARE(rig.console.out.mid(out.size()).filter(QStringLiteral("Connected to")),
                 QStringList{QStringLiteral("Connected to %1").arg(port)});
        QCOMPARE(rig.closer.titles(), QStringList());
    }

    // A USB device that comes back after a reset may get another name: the serial number finds
    // it, and another station listed meanwhile is left alone.
    void newName_sameSerial_connectsToIt()
    {
        WatchRig rig;
        QVERIFY(rig.start());
        rig.connect_to(rig.device.port_path());
        QVERIFY(WindowRig::looks_connected(rig.window));
        const QString old_port = rig.device.port_path();
        rig.device.hang_up();
        rig.listed.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WATCHDOG_WAIT_MS);
        QVERIFY(rig.button_reads(RECONNECT));

        rig.button()->click();
        QCOMPARE(rig.status(), QStringLiteral("Waiting for %1 to come back…").arg(old_port));
        QTest::qWait(ReconnectWatch::LOOK_INTERVAL_MS * 2);
        QVERIFY(!rig.link_open());

        SimulatedDevice other;
        SimulatedDevice back;
        QVERIFY(other.start());
        QVERIFY(back.start());
        QVERIFY(back.port_path() != old_port);
        rig.listed = {usb_port(other, QStringLiteral("SIM0002")), usb_port(back, SERIAL)};
        QTRY_VERIFY_WITH_TIMEOUT(WindowRig::looks_connected(rig.window), LOOKS_WAIT_MS);
        QVERIFY(back.commands().contains(QStringLiteral("config?")));
        QCOMPARE(rig.port_combo()->current_port(), back.port_path());
        // The list as the refresh button fills it.
        QCOMPARE(rig.port_combo()->count(), 2);
        QCOMPARE(other.requests().size(), 0);
    }

    // Another device on the port the device left is asked once, and again only after the
    // interval: not at every look.
    void anotherDeviceOnItsPort_askedOncePerInterval_data()
    {
        QTest::addColumn<QString>("port_serial");
        QTest::newRow("with the device's serial number") << SERIAL;
        QTest::newRow("without a serial number") << QString();
    }

    void anotherDeviceOnItsPort_askedOncePerInterval()
    {
        QFETCH(QString, port_serial);

        WatchRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.lose_to_silence());
        rig.device.set_device_type(QStringLiteral("OtherBox"));
        rig.device.set_model_enabled(true);
        rig.listed = {usb_port(rig.device, port_serial)};
        rig.device.clear_requests();
        QElapsedTimer watching;
        watching.start();
        rig.button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.commands().count(QStringLiteral("device?")), 1, LOOKS_WAIT_MS);
        // Many looks go by meanwhile; an upper bound holds on a slow machine too.
        QTest::qWait(ASK_AGAIN_MS * 5 / 2);
        const qint64 allowed = 1 + watching.elapsed() / ASK_AGAIN_MS;
        const qint64 asked = rig.device.commands().count(QStringLiteral("device?"));
        QVERIFY2(asked <= allowed,
                 qPrintable(QStringLiteral("asked %1 times, at most %2 allowed").arg(asked).arg(allowed)));
        QCOMPARE(rig.device.commands().size(), int(asked));
        QVERIFY(!rig.link_open());
    }

    // A port that went is asked at once when it is back, however soon.
    void portBack_askedAgainAtOnce()
    {
        WatchRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.lose_to_silence());
        rig.watch()->ask_again_ms = ReconnectWatch::TIMEOUT_MS;
        rig.device.set_device_type(QStringLiteral("OtherBox"));
        rig.device.set_model_enabled(true);
        rig.device.clear_requests();
        rig.button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.commands().count(QStringLiteral("device?")), 1, LOOKS_WAIT_MS);
        const QList<PortInfo> listed = rig.listed;
        rig.listed.clear();
        const int looks = rig.listings;
        QTRY_VERIFY_WITH_TIMEOUT(rig.listings > looks, LOOKS_WAIT_MS);
        QCOMPARE(rig.device.commands().count(QStringLiteral("device?")), 1);
        rig.listed = listed;
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.commands().count(QStringLiteral("device?")), 2, LOOKS_WAIT_MS);
    }

    // Only the port the device left or a port that carries its serial number is asked: a port
    // with another serial number is never opened, and of two ports that carry its serial number,
    // the one the user picked is asked while it is listed.
    void asksOnlyItsOwnPorts_data()
    {
        QTest::addColumn<QString>("other_serial");
        QTest::addColumn<QString>("other_port");
        QTest::addColumn<bool>("other_asked");
        QTest::newRow("another serial number on another port") << "SIM0002"
                                                               << "own" << false;
        QTest::newRow("another serial number on the port it left") << "SIM0002"
                                                                   << "left" << false;
        QTest::newRow("its serial number on another port too") << SERIAL << "own" << false;
        QTest::newRow("its serial number on another port alone") << SERIAL << "own, left gone" << true;
    }

    void asksOnlyItsOwnPorts()
    {
        QFETCH(QString, other_serial);
        QFETCH(QString, other_port);
        QFETCH(bool, other_asked);

        WatchRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.lose_to_silence());
        // A station that would be taken if it were asked, listed ahead of the device's port.
        SimulatedDevice other;
        QVERIFY(other.start());
        const QString left = rig.device.port_path();
        if (other_port == QLatin1String("left")) {
            // Another board now holds the name the device left: its serial number tells them
            // apart, and a look would reach the device's silent line.
            rig.listed = {PortInfo{left, {}, {}, other_serial, {}, {}}};
        } else {
            if (other_port != QLatin1String("own"))
                rig.listed.clear();
            rig.listed.prepend(usb_port(other, other_serial));
        }
        rig.device.clear_requests();
        rig.button()->click();
        if (other_asked) {
            QTRY_VERIFY_WITH_TIMEOUT(WindowRig::looks_connected(rig.window), LOOKS_WAIT_MS);
            QCOMPARE(rig.port_combo()->current_port(), other.port_path());
            return;
        }
        if (other_port == QLatin1String("left")) {
            // Looks go by, and none opens the port.
            const int looks = rig.listings;
            QTRY_VERIFY_WITH_TIMEOUT(rig.listings > looks + 3, LOOKS_WAIT_MS);
            QCOMPARE(rig.device.requests().size(), 0);
            QVERIFY(!rig.link_open());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.device.commands().contains(QStringLiteral("device?")), LOOKS_WAIT_MS);
        QCOMPARE(other.requests().size(), 0);
        QVERIFY(!rig.link_open());
        // The device answers again: the watch connects to the port it left.
        rig.device.set_model_enabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(WindowRig::looks_connected(rig.window), LOOKS_WAIT_MS);
        QCOMPARE(rig.port_combo()->current_port(), left);
        QCOMPARE(other.requests().size(), 0);
    }

    // At the time limit the watch stops and names the last thing it found.
    void timeLimit_saysLastReason_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not listed") << "unlisted"
                                    << "the system does not list it";
        QTest::newRow("listed, silent") << "silent"
                                        << "no answer to the type query";
        QTest::newRow("listed, another type") << "other"
                                              << "it reports 'OtherBox'";
        QTest::newRow("listed, a password as its type") << "secret"
                                                        << "it reports '";
    }

    void timeLimit_saysLastReason()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, reason);

        WatchRig rig;
        QVERIFY(rig.start(QString()));
        QVERIFY(rig.lose_to_silence());
        rig.watch()->timeout_ms = 1500;
        if (meanwhile == QLatin1String("unlisted")) {
            rig.listed.clear();
        } else if (meanwhile == QLatin1String("other")) {
            rig.device.set_device_type(QStringLiteral("OtherBox"));
            rig.device.set_model_enabled(true);
        } else if (meanwhile == QLatin1String("secret")) {
            // The device's text shows masked, as every device text does.
            rig.device.set_device_type(QStringLiteral("mqtt_pass=secret"));
            rig.device.set_model_enabled(true);
        }
        rig.button()->click();
        const QString gave_up =
            QStringLiteral("%1 did not come back within 2 s: %2").arg(rig.device.port_path(), reason);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.status().startsWith(gave_up), qPrintable(rig.status()), LOOKS_WAIT_MS + 1500);
        QVERIFY(meanwhile == QLatin1String("secret") || rig.status() == gave_up);
        QVERIFY2(!rig.status().contains(QLatin1String("secret")) && !rig.status().contains(QLatin1String("c2VjcmV0")),
                 qPrintable(rig.status()));
        QVERIFY(!rig.button()->isVisible());
        QVERIFY(!rig.watch()->running());
        QVERIFY(!rig.link_open());
        const int asked = rig.device.requests().size();
        QTest::qWait(ReconnectWatch::LOOK_INTERVAL_MS * 2);
        QCOMPARE(rig.device.requests().size(), asked);
    }

    // Cancel, Connect and closing the window each end the watch.
    void endedBy_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Connect") << "connect";
        QTest::newRow("closing the window") << "close";
    }

    void endedBy()
    {
        QFETCH(QString, by);

        WatchRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.lose_to_silence());
        const QString offered = rig.status();
        rig.button()->click();
        QVERIFY(rig.watch()->running());

        if (by == QLatin1String("cancel")) {
            rig.button()->click();
            QCOMPARE(rig.status(), offered);
            QVERIFY(rig.button_reads(RECONNECT));
        } else if (by == QLatin1String("connect")) {
            // A connect of the user's own, to a port the list does not show: its failure stands.
            rig.listed.append(PortInfo{QStringLiteral("/dev/zelvo-no-such-port"), {}, {}, {}, {}, {}});
            rig.refresh_btn()->click();
            rig.connect_to(QStringLiteral("/dev/zelvo-no-such-port"));
            QVERIFY2(rig.status().contains(QStringLiteral("is gone")), qPrintable(rig.status()));
        } else {
            rig.window.close();
            QVERIFY(!rig.window.isVisible());
        }
        QVERIFY(!rig.watch()->running());
        const QString shown = rig.status();
        rig.device.set_model_enabled(true);
        rig.device.clear_requests();
        QTest::qWait(ReconnectWatch::LOOK_INTERVAL_MS * 3);
        QVERIFY(!rig.link_open());
        QCOMPARE(rig.device.requests().size(), 0);
        QCOMPARE(rig.status(), shown);
    }

    // After an upload, the next connect to the device says whether it runs the image's version.
    void proof_data()
    {
        QTest::addColumn<bool>("with_header");
        QTest::addColumn<QString>("runs");
        QTest::addColumn<bool>("by_watch");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("logged"); // the upload log's line after its ten
        QTest::newRow("installed, by the watch") << true << QString() << true << "Running 2.0.0, as uploaded"
                                                 << "✅ The device runs 2.0.0, as uploaded";
        QTest::newRow("installed, by hand") << true << QString() << false << "Running 2.0.0, as uploaded"
                                            << "✅ The device runs 2.0.0, as uploaded";
        QTest::newRow("old firmware still runs")
            << true << "1.2.3" << true << "The device runs 1.2.3, not 2.0.0 from the image"
            << "❌ The device runs 1.2.3, not 2.0.0 from the image";
        QTest::newRow("image without a header: the version found")
            << false << QString() << true << "Connected to %1: StationZelvo, firmware 1.2.3"
            << "ℹ️ The device runs 1.2.3; the image had no metadata header to check it against";
    }

    void proof()
    {
        QFETCH(bool, with_header);
        QFETCH(QString, runs);
        QFETCH(bool, by_watch);
        QFETCH(QString, says);
        QFETCH(QString, logged);

        WatchRig rig;
        // Longer than the watchdog takes to notice, as a real install is.
        rig.device.set_reboot_silence_ms(3000);
        QVERIFY(rig.start());
        if (!runs.isEmpty()) {
            rig.device.set_hook([runs](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                if (request.command == QLatin1String("version?"))
                    return reply::bytes(QStringLiteral("version=%1;").arg(runs).toUtf8());
                return model();
            });
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(rig.install(with_header ? image_with_version(3000, 2, 0, 0) : QByteArray(3000, '\x5a'), dir));
        QCOMPARE(rig.status(), INSTALLING);
        QVERIFY(rig.button_reads(RECONNECT));
        const QStringList out = rig.console.out;
        // Until a connect knows more, the ten lines end the log.
        const QStringList before = rig.upload_log();
        QCOMPARE(before.last(), DISCONNECT_LINE);

        if (by_watch) {
            rig.button()->click();
        } else {
            QTest::qWait(2000);
            rig.connect_btn()->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(WindowRig::looks_connected(rig.window), LOOKS_WAIT_MS);
        QCOMPARE(rig.status(), says.arg(rig.device.port_path()));
        // The log gains its one line after the ten, which stay as they were.
        QCOMPARE(rig.upload_log(), before + QStringList{logged});
        // Standard output keeps its lines: the proof is the status bar's and the log's.
        QCOMPARE(rig.console.out.mid(out.size()).filter(QRegularExpression("as uploaded|from the image")),
                 QStringList());

        // Proved once: the next connect says the connection alone, and the log nothing more.
        rig.connect_btn()->click();
        rig.connect_to(rig.device.port_path());
        QVERIFY(WindowRig::looks_connected(rig.window));
        QVERIFY2(rig.status().startsWith(QStringLiteral("Connected to")), qPrintable(rig.status()));
        QCOMPARE(rig.upload_log(), before + QStringList{logged});
    }

    // What the proof holds on to between the upload and the connect, and what counts as the
    // device seen gone: the proof is given only for a device that went away after APPLY.
    void proofKeeping_data()
    {
        QTest::addColumn<QString>("connect_serial");
        QTest::addColumn<int>("minutes_later");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("says"); // empty: nothing about the upload
        QTest::newRow("same device, seen gone, soon") << SERIAL << 1 << "gone" << AS_UPLOADED;
        QTest::newRow("same device, its port not listed") << SERIAL << 1 << "unlisted" << AS_UPLOADED;
        QTest::newRow("same device, never seen gone") << SERIAL << 1 << "nothing" << DID_NOT_RESTART;
        QTest::newRow("same device, its port listed all along") << SERIAL << 1 << "listed" << DID_NOT_RESTART;
        QTest::newRow("same device, another one gone") << SERIAL << 1 << "other gone" << DID_NOT_RESTART;
        QTest::newRow("same device, after 10 minutes") << SERIAL << 11 << "gone" << QString();
        QTest::newRow("another device") << "SIM0002" << 1 << "gone" << QString();
    }

    void proofKeeping()
    {
        QFETCH(QString, connect_serial);
        QFETCH(int, minutes_later);
        QFETCH(QString, meanwhile);
        QFETCH(QString, says);

        FirmwareProof proof;
        const FirmwareProof::Clock::time_point at = FirmwareProof::Clock::now();
        const PortInfo device{QStringLiteral("ttyACM0"), {}, {}, SERIAL, {}, {}};
        const PortInfo other{QStringLiteral("ttyACM5"), {}, {}, QStringLiteral("SIM0009"), {}, {}};
        proof.uploaded(device, image_with_version(64, 2, 0, 0), at);
        if (meanwhile == QLatin1String("gone"))
            proof.seen_gone(device);
        else if (meanwhile == QLatin1String("other gone"))
            proof.seen_gone(other);
        else if (meanwhile == QLatin1String("unlisted"))
            proof.ports_listed({other});
        else if (meanwhile == QLatin1String("listed"))
            proof.ports_listed({other, device});
        // The serial number tells the device, whatever its name now.
        const PortInfo now{QStringLiteral("ttyACM1"), {}, {}, connect_serial, {}, {}};
        const std::optional<FirmwareProof::Proof> found =
            proof.connected(now, QStringLiteral("2.0.0"), at + std::chrono::minutes(minutes_later));
        QCOMPARE(FirmwareProof::status_line(found).value_or(QString()), says);
        if (says != DID_NOT_RESTART)
            return;
        // Not restarted yet: the upload is still to be proved once the device has gone.
        QCOMPARE(FirmwareProof::status_line(proof.connected(now, QStringLiteral("2.0.0"), at)),
                 std::optional<QString>(DID_NOT_RESTART));
        proof.seen_gone(device);
        QCOMPARE(FirmwareProof::status_line(proof.connected(now, QStringLiteral("2.0.0"), at)),
                 std::optional<QString>(AS_UPLOADED));
    }

    // A device that takes APPLY but never goes away did not install the image, whatever version
    // it runs: only one that was seen gone (its line hung up, its port vanished, it went silent)
    // and came back gets the proof.
    void proof_needsRestart_data()
    {
        QTest::addColumn<QString>("after_apply");
        QTest::addColumn<QString>("says");
        QTest::newRow("keeps answering, reconnected by hand") << "answers" << DID_NOT_RESTART;
        QTest::newRow("disconnected at once, back without going silent") << "disconnect" << DID_NOT_RESTART;
        QTest::newRow("its port vanished while disconnected") << "vanishes" << AS_UPLOADED;
        QTest::newRow("its line hung up") << "hangs up" << AS_UPLOADED;
    }

    void proof_needsRestart()
    {
        QFETCH(QString, after_apply);
        QFETCH(QString, says);

        WatchRig rig;
        // It runs the image's version already; only a restart would install the image, and one
        // takes no time here.
        rig.device.set_version(QStringLiteral("2.0.0"));
        rig.device.set_reboot_silence_ms(0);
        const bool restarts = after_apply == QLatin1String("vanishes");
        const bool hangs_up = after_apply == QLatin1String("hangs up");
        rig.device.set_hook([restarts, hangs_up](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            if (request.kind != Request::Frame || request.cmd != OTA_CMD_APPLY || restarts)
                return model();
            // Takes APPLY and goes on answering, or hangs up as an unplugged board.
            return hangs_up ? reply::hang_up() : reply::silence();
        });
        QVERIFY(rig.start());
        rig.connect_to(rig.device.port_path());
        QVERIFY(WindowRig::looks_connected(rig.window));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(WindowRig::choose_image(rig.window, dir.filePath(QStringLiteral("fw.bin")),
                                        image_with_version(3000, 2, 0, 0)));
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        QVERIFY(finished.at(0).at(0).toBool());

        SimulatedDevice back;
        QString port = rig.device.port_path();
        if (after_apply == QLatin1String("answers")) {
            // The watchdog's ping is answered after the upload.
            const int pings = rig.device.commands().count(QStringLiteral("ping?"));
            QTRY_VERIFY_WITH_TIMEOUT(rig.device.commands().count(QStringLiteral("ping?")) > pings, WATCHDOG_WAIT_MS);
            QVERIFY(rig.link_open());
            rig.connect_btn()->click();
        } else if (after_apply == QLatin1String("disconnect")) {
            rig.connect_btn()->click();
        } else if (restarts) {
            rig.connect_btn()->click();
            // The refresh button finds it gone, and back.
            const QList<PortInfo> listed = rig.listed;
            rig.listed.clear();
            rig.refresh_btn()->click();
            rig.listed = listed;
            rig.refresh_btn()->click();
            QCOMPARE(rig.device.reboots(), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WATCHDOG_WAIT_MS);
            // The same board, back on a new line.
            back.set_version(QStringLiteral("2.0.0"));
            QVERIFY(back.start());
            port = back.port_path();
            rig.listed = {usb_port(back, SERIAL)};
            rig.refresh_btn()->click();
        }
        QVERIFY(!rig.link_open());
        rig.connect_to(port);
        QVERIFY(WindowRig::looks_connected(rig.window));
        QCOMPARE(rig.status(), says);
        if (says != DID_NOT_RESTART)
            return;
        // Until it restarts, every connect says so.
        rig.connect_btn()->click();
        rig.connect_to(port);
        QVERIFY(WindowRig::looks_connected(rig.window));
        QCOMPARE(rig.status(), says);
    }

    // After an install the device may come back under another name: Connect on the name it had
    // says so, beside the button that finds it under any.
    void installed_portGone_connectSaysItMayComeBackRenamed()
    {
        WatchRig rig;
        rig.device.set_reboot_silence_ms(-1);
        QVERIFY(rig.start());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(rig.install(image_with_version(3000, 2, 0, 0), dir));
        QCOMPARE(rig.status(), INSTALLING);
        // The list names the device's node as it was before the install, gone since, as a USB
        // device's is when it re-enumerates (a made-up name: a pseudo-terminal's number may be
        // taken again at once by another program).
        const QString port = QStringLiteral("/dev/zelvo-no-such-port");
        rig.listed = {PortInfo{port, QStringLiteral("StationZelvo"), QStringLiteral("Zelvo"), SERIAL, {}, {}}};
        rig.refresh_btn()->click();
        rig.connect_to(port);
        QCOMPARE(rig.status(), QStringLiteral("%1 is gone; after an install the device may come back under another "
                                              "name: press Reconnect when back or 🔄")
                                   .arg(port));
        QVERIFY(rig.button_reads(RECONNECT));
        // A second try says the same: the device has not answered since.
        rig.connect_btn()->click();
        QVERIFY2(rig.status().startsWith(port + QStringLiteral(" is gone; after an install")),
                 qPrintable(rig.status()));
    }

    // The status bar tells how much is out and, once two seconds have passed, the time left;
    // the button's percentage is the device's own.
    void upload_saysTimeLeft()
    {
        WatchRig rig;
        QVERIFY(rig.start());
        rig.connect_to(rig.device.port_path());
        QVERIFY(WindowRig::looks_connected(rig.window));
        // About 0.3 s a chunk: 12 chunks take well over two seconds.
        rig.device.set_answer_delay_ms(300);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(
            WindowRig::choose_image(rig.window, dir.filePath(QStringLiteral("fw.bin")), QByteArray(12 * 1024, '\x5a')));

        QStringList during;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (rig.window.ota_in_progress() && !during.contains(rig.status()))
                during.append(rig.status());
        });
        sampler.start(0);
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        sampler.stop();
        QVERIFY(finished.at(0).at(0).toBool());

        const QRegularExpression plain("^Uploading firmware: (\\d+) of 12 KiB$");
        const QRegularExpression with_time("^Uploading firmware: (\\d+) of 12 KiB, (\\d+) s left$");
        QVERIFY2(!during.isEmpty() && plain.match(during.first()).hasMatch(), qPrintable(during.join('\n')));
        int timed = 0;
        int last_sent = -1;
        bool time_seen = false;
        for (const QString &text : during) {
            const QRegularExpressionMatch early = plain.match(text);
            const QRegularExpressionMatch late = with_time.match(text);
            QVERIFY2(early.hasMatch() || late.hasMatch(), qPrintable(text));
            // Once there, the time left stays.
            QVERIFY2(!(time_seen && early.hasMatch()), qPrintable(during.join('\n')));
            const int sent = (late.hasMatch() ? late : early).captured(1).toInt();
            QVERIFY(sent >= last_sent);
            last_sent = sent;
            if (late.hasMatch()) {
                time_seen = true;
                ++timed;
                // At about 3.3 KiB a second the rest never takes more than a few seconds.
                QVERIFY2(late.captured(2).toInt() <= 5, qPrintable(text));
            }
        }
        QVERIFY2(timed > 0, qPrintable(during.join('\n')));
    }
};

QTEST_MAIN(TestReconnectWatch)
#include "test_reconnect_watch.moc"
