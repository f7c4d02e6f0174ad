/*
 * Drives a real main window against simulated serial devices and checks the connection text in its
 * status bar at startup, after failed connects, after each way a link can end, after a save, and
 * during tests and uploads. Most tests build a rig, set the device's faults through a hook, act
 * through the window's own buttons, then compare the label with a fixed sentence. Data rows pair a
 * fault or ending with the text it must produce. Hooks and settings that affect the connect go in
 * before it, because the connect already queries the device. The last test needs no device and
 * checks the port list's tooltips.
 */
#include <QAccessible>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include "devices/station_zelvo.h"
#include "hardware_test_tab.h"
#include "ota_tab.h"
#include "serial_manager.h"
#include "widgets/progress_button.h"
#include "widgets/wrapping_label.h"
#include "window_rig.h"

namespace {

// Long enough for the first watchdog ping (2 s) and its 0.3 s time-out, with room to spare.
constexpr int WATCHDOG_WAIT_MS = 5000;
// An upper bound and not a delay: the wait ends as soon as the upload reports its result.
constexpr int UPLOAD_WAIT_MS = 20000;
// Three chunks: enough for the upload to pump the event loop a few times.
constexpr int IMAGE_SIZE = 3000;

const QString DISCONNECTED = QStringLiteral("Disconnected");

// Each value is turned into a setup by the switch in connectFailure_saysWhyUntilNextAttempt; a new
// value needs a case there and a data row.
enum class ConnectFault { MissingPort, PortHeld, OtherType, SilentDevice, LinkFailsDuringDump };
enum class Ending { PingUnanswered, Unplugged, RebootThroughForm, DisconnectPressed };

// Reads the label anew on every call, so the text can be compared before and after an action, or
// polled while one is running.
QString status_of(MainWindow &window)
{
    return WindowParts(window).connection_status_label()->text();
}

// Only the port path varies. The type and firmware are fixed text, so a test that replaces the
// device's dump has to keep version=1.2.3 and device=StationZelvo in it, or this sentence no
// longer matches.
QString connected_to(const SimulatedDevice &device)
{
    return QStringLiteral("Connected to %1: StationZelvo, firmware 1.2.3").arg(device.port_path());
}

} // namespace

// QTest::addColumn and QFETCH handle their values through Qt's meta-type system, so the types used
// as columns are declared to it. The macro specialises a Qt template and has to stand at global
// scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(ConnectFault)
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(PortInfo)

class TestStatusBar : public QObject
{
    Q_OBJECT

private slots:
    void startup_saysDisconnected_readableByAssistiveTechnology()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        QWidget *label = rig.connection_status_label();
        QVERIFY(rig.window.statusBar()->isAncestorOf(label));
        QVERIFY(label->isVisible());
        QCOMPARE(status_of(rig.window), DISCONNECTED);

        // Qt's accessibility cache owns the interface, so it is not deleted here. The same pointer
        // is asked again after the connect: the accessible name has to follow the label's text and
        // not stay at its startup value.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(label);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), DISCONNECTED);
        rig.click_connect();
        QCOMPARE(iface->text(QAccessible::Name), connected_to(rig.device));
        rig.connect_btn()->click();
    }

    // The reason stays until the next attempt, which replaces it with that attempt's outcome.
    void connectFailure_saysWhyUntilNextAttempt_data()
    {
        // Every string in "says" must occur somewhere in the status text, in any order. The rows
        // hold fragments so that the wording around them, and the port path, can vary.
        QTest::addColumn<ConnectFault>("fault");
        QTest::addColumn<QStringList>("says");
        QTest::newRow("port gone since the list was filled")
            << ConnectFault::MissingPort << QStringList{"/dev/zelvo-no-such-port is gone", "press 🔄"};
        QTest::newRow("port held by another program")
            << ConnectFault::PortHeld << QStringList{"is in use by another program", "ModemManager"};
        QTest::newRow("another device type") << ConnectFault::OtherType << QStringList{"it reports 'OtherBox'"};
        QTest::newRow("no answer to the type query")
            << ConnectFault::SilentDevice << QStringList{"No answer from", "board still starting"};
        QTest::newRow("link fails during the dump")
            << ConnectFault::LinkFailsDuringDump << QStringList{"while connecting: "};
    }

    // Sets up one fault, connects, and keeps the resulting text as the reference. It then checks
    // that a port refresh and a watchdog interval leave that text alone, and that a successful
    // connect replaces it.
    void connectFailure_saysWhyUntilNextAttempt()
    {
        QFETCH(ConnectFault, fault);
        QFETCH(QStringList, says);

        WindowRig rig;
        QVERIFY(rig.start());
        // Declared outside the switch so that in the PortHeld row it keeps the port open until its
        // disconnect further down; inside the case it would be released before the window tries to
        // connect.
        SerialManager holder;
        holder.console = {};
        QString port = rig.device.port_path();
        switch (fault) {
        case ConnectFault::MissingPort:
            port = QStringLiteral("/dev/zelvo-no-such-port");
            break;
        case ConnectFault::PortHeld:
            QVERIFY(holder.connect(port));
            break;
        case ConnectFault::OtherType:
            rig.device.set_device_type(QStringLiteral("OtherBox"));
            break;
        case ConnectFault::SilentDevice:
            // Silences every request, so the very first query already goes unanswered.
            rig.device.set_hook(
                [](const Request &, int, const SimulatedDevice::ModelCall &) { return reply::silence(); });
            break;
        case ConnectFault::LinkFailsDuringDump:
            // The request with index 0 is answered by the model and the one with index 1 ends the
            // link, so the failure comes after the device has already answered once.
            rig.device.set_hook([](const Request &, int index, const SimulatedDevice::ModelCall &model) {
                return index == 1 ? reply::hang_up() : model();
            });
            break;
        }

        // The result is checked straight after the click with no wait: a failed attempt has to be
        // finished, with its reason on the bar, by the time this returns.
        rig.click_connect(port);
        QVERIFY(!rig.link_open());
        const QString reason = status_of(rig.window);
        for (const QString &part : std::as_const(says))
            QVERIFY2(reason.contains(part), qPrintable(reason));
        QVERIFY2(reason.contains(port), qPrintable(reason));
        if (fault == ConnectFault::LinkFailsDuringDump) {
            // The same error as the box shows.
            QCOMPARE(rig.closer.titles(), QStringList{QStringLiteral("Connection Error")});
            // The bar puts its own words before the error, so only the end of the text is compared
            // with the box.
            QVERIFY2(reason.endsWith(rig.closer.seen.first().text), qPrintable(reason));
        }

        // Nothing but a connect attempt replaces it.
        rig.refresh_btn()->click();
        // Waits one full ping interval plus 300 ms of slack, so a watchdog tick that wrongly
        // touched the bar would have had its chance.
        QTest::qWait(MainWindow::PING_INTERVAL_MS + 300);
        QCOMPARE(status_of(rig.window), reason);

        holder.disconnect();
        // A second device on its own port, because the first may still carry the hook or the
        // foreign type set by the switch.
        SimulatedDevice healthy;
        QVERIFY(healthy.start());
        rig.click_connect(healthy.port_path());
        QVERIFY(rig.looks_connected());
        QCOMPARE(status_of(rig.window), connected_to(healthy));
        rig.connect_btn()->click();
        QCOMPARE(status_of(rig.window), DISCONNECTED);
    }

    void disconnect_saysHowItCame_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QString>("says");
        QTest::newRow("ping unanswered") << Ending::PingUnanswered << "Device stopped answering";
        // The link's own error follows, from the console line that carries it.
        QTest::newRow("device unplugged") << Ending::Unplugged << "Device stopped answering (%1)";
        QTest::newRow("reboot through the form")
            << Ending::RebootThroughForm << "Device rebooting: press Reconnect when back";
        QTest::newRow("Disconnect pressed") << Ending::DisconnectPressed << DISCONNECTED;
    }

    // Starts from a good connection, brings about one ending, waits for the link to close and
    // compares the final text.
    void disconnect_saysHowItCame()
    {
        QFETCH(Ending, ending);
        QFETCH(QString, says);

        WindowRig rig;
        QVERIFY(rig.start());
        rig.click_connect();
        QVERIFY(rig.looks_connected());
        // Drops the lines printed by the connect, so that in the Unplugged case the first line is
        // the one about the lost link.
        rig.console.out.clear();

        switch (ending) {
        case Ending::PingUnanswered:
            // Only the ping is silenced; other requests still get the model's answer, so the
            // missing ping reply is the sole cause of the disconnect.
            rig.device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                return request.command == QLatin1String("ping?") ? reply::silence() : model();
            });
            break;
        case Ending::Unplugged:
            rig.device.hang_up();
            break;
        case Ending::RebootThroughForm:
            // The answer is queued before the click, because the confirmation box comes up while
            // the click is being handled.
            rig.closer.answer_next(QMessageBox::Yes);
            rig.form()->reboot_btn->click();
            break;
        case Ending::DisconnectPressed:
            rig.connect_btn()->click();
            break;
        }
        // One wait serves all endings: it passes at once if the link is already closed, and
        // otherwise allows time for the watchdog to notice.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WATCHDOG_WAIT_MS);

        if (ending == Ending::Unplugged) {
            const QString prefix = QStringLiteral("Device disconnected (exception: ");
            QVERIFY2(!rig.console.out.isEmpty() && rig.console.out.first().startsWith(prefix),
                     qPrintable(rig.console.out.join(QLatin1Char('\n'))));
            // Cuts the error out of the console line, without its closing bracket. The prefix has
            // 32 characters, so "Device disconnected (exception: gone)", 37 long, gives mid(32,
            // 4), which is "gone", and the expected text becomes "Device stopped answering
            // (gone)".
            const QString line = rig.console.out.first();
            says = says.arg(line.mid(prefix.size(), line.size() - prefix.size() - 1));
        }
        QCOMPARE(status_of(rig.window), says);
    }

    // A link that fails under a test run is settled at once, as the watchdog would: the window is
    // back to Disconnected and the bar names the link's own error, the one the test's log gives.
    void linkLostDuringTestRun_saysStoppedAnsweringWithTheError()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        rig.click_connect();
        QVERIFY(rig.looks_connected());
        rig.device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
            if (request.command != QLatin1String("diag=walk"))
                return model();
            // The acknowledgement goes out; the line hangs up before the completion is due.
            return reply::then(model().mid(0, 1), reply::hang_up(300));
        });
        // The console is compared as a whole list below, so the connect's lines have to go first.
        rig.console.out.clear();

        // The pointer turns null if the tab is destroyed while the click runs; the check after the
        // click catches that before the log is read through it.
        const QPointer<HardwareTestTab> tab = rig.hardware_test_tab();
        rig.tabs()->setCurrentWidget(tab);
        tab->walk_btn->click();

        // No waiting here: the link must already be closed when the click returns, not at some
        // later ping.
        QVERIFY(!rig.link_open());
        QVERIFY(tab);
        // Splitting gives at least one piece even for an empty log, so last() has an element and
        // an empty log fails the prefix check instead.
        const QString last_line = tab->log_text->toPlainText().split(QLatin1Char('\n')).last();
        const QString prefix = QStringLiteral("ERROR: ");
        QVERIFY2(last_line.startsWith(prefix) && last_line.size() > prefix.size(), qPrintable(last_line));
        QCOMPARE(status_of(rig.window),
                 QStringLiteral("Device stopped answering (%1)").arg(last_line.mid(prefix.size())));
        // An exact match: the plain "Disconnected" line and nothing else, unlike the unplugged
        // case, where the line carries the exception.
        QCOMPARE(rig.console.out, QStringList{QStringLiteral("Disconnected")});
        QVERIFY(rig.closer.seen.isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(rig.state_mismatch().isEmpty(), qPrintable(rig.state_mismatch()),
                                  WindowRig::STATE_WAIT_MS);
    }

    // A save that left settings unchanged says which, until the next change of state.
    void save_namesWhatItLeftUnchanged_data()
    {
        // "refused" names a setting the device rejects, empty for none; "suffix" is what follows
        // the connected text after the save.
        QTest::addColumn<QByteArray>("dump"); // empty: the device's own
        QTest::addColumn<bool>("password_disclosed");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("suffix");
        const QString left = QStringLiteral(" — saved to flash; left unchanged on the device: ");
        QTest::newRow("password hidden by the dump") << QByteArray() << false << "" << left + "Password";
        // This dump has mqtt_user but no broker, client ID or password, so exactly those three are
        // expected, in this order.
        QTest::newRow("settings the dump did not give")
            << QByteArray("version=1.2.3;device=StationZelvo;mode=MOAS;transport=USB;dhcp=on;ip=192.168.1.100;"
                          "gateway=192.168.1.1;netmask=255.255.255.0;port=28050;mqtt_user=user;config_end;\r\n")
            << false << "" << left + "MQTT Broker, Client ID, Password";
        QTest::newRow("everything sent") << QByteArray() << true << ""
                                         << "";
        // The password is still hidden here, so a successful save would name it as in the first
        // row. The empty suffix shows that the failure suppresses the note.
        QTest::newRow("a failed save adds nothing") << QByteArray() << false << "ip"
                                                    << "";
    }

    // Arranges what the dump discloses, saves the form untouched, and checks both the result box
    // and the text added to the bar.
    void save_namesWhatItLeftUnchanged()
    {
        QFETCH(QByteArray, dump);
        QFETCH(bool, password_disclosed);
        QFETCH(QString, refused);
        QFETCH(QString, suffix);

        WindowRig rig;
        rig.device.set_dump_password_masked(!password_disclosed);
        if (!refused.isEmpty())
            rig.device.refuse_setting(refused);
        if (!dump.isEmpty()) {
            // Replaces only the answer to "config?". The dump is captured by value, so the hook
            // holds its own copy.
            rig.device.set_hook([dump](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                return request.command == QLatin1String("config?") ? reply::bytes(dump) : model();
            });
        }
        QVERIFY(rig.start());
        rig.click_connect();
        QVERIFY(rig.looks_connected());
        const QString connected = connected_to(rig.device);

        rig.form()->save_btn->click();
        QCOMPARE(rig.closer.titles(),
                 QStringList{refused.isEmpty() ? QStringLiteral("Success") : QStringLiteral("Error")});
        QCOMPARE(status_of(rig.window), connected + suffix);

        // The next change of state takes it away: here a test run, after which the bar is back to
        // the connection.
        rig.tabs()->setCurrentWidget(rig.hardware_test_tab());
        rig.walk_btn()->click();
        QCOMPARE(status_of(rig.window), connected);
        rig.connect_btn()->click();
    }

    // While an upload or a test holds the link the bar says so; afterwards it is back to the
    // connection.
    void claims_sayWhatRunsThenTheConnection()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        rig.click_connect();
        QVERIFY(rig.looks_connected());
        const QString connected = connected_to(rig.device);

        // Gathers each distinct text once, in order of first appearance, and only while a test or
        // upload is in progress. A text that came back later would not be listed twice.
        QStringList during;
        rig.sample([&] {
            if ((rig.window.test_in_progress() || rig.window.ota_in_progress())
                && !during.contains(status_of(rig.window)))
                during.append(status_of(rig.window));
        });

        rig.tabs()->setCurrentWidget(rig.hardware_test_tab());
        rig.walk_btn()->click();
        QVERIFY(rig.test_log()->toPlainText().contains(QStringLiteral("completed successfully")));
        QCOMPARE(during, QStringList{QStringLiteral("Running Walk Test…")});
        QCOMPARE(status_of(rig.window), connected);

        // Empties the list for the upload; sampling is still running, so the same callback fills
        // it again.
        during.clear();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The 3000 bytes go out as 1024, 1024 and 952. The total of about 2.93 KiB is shown
        // rounded as 3, which is why the texts expected below end in "of 3 KiB".
        QVERIFY(rig.choose_image(dir.filePath(QStringLiteral("fw.bin")), QByteArray(IMAGE_SIZE, '\x5a')));

        // Attached before the click so that the signal cannot be missed; its first argument tells
        // whether the upload succeeded.
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        QVERIFY(finished.isValid());
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // Sampling ends before the list is compared, so the later reboot and reconnect add nothing
        // to it.
        rig.stop_sampling();
        // How much of the image is out: before the first chunk, after it and after the last. The
        // second chunk follows the first within the second that a count stays up, so it is not
        // shown; too short an upload for a time left.
        QCOMPARE(during, (QStringList{"Uploading firmware: 0 of 3 KiB", "Uploading firmware: 1 of 3 KiB",
                                      "Uploading firmware: 3 of 3 KiB"}));
        QVERIFY(rig.link_open());
        QCOMPARE(status_of(rig.window), connected);
        QCOMPARE(rig.closer.titles(), QStringList());

        // The device reboots to install the image; the watchdog's disconnect says so, not that
        // something went wrong, until the next connect.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WATCHDOG_WAIT_MS);
        QCOMPARE(status_of(rig.window),
                 QStringLiteral("Device installing the new firmware: press Reconnect when back"));
        SimulatedDevice healthy;
        QVERIFY(healthy.start());
        rig.click_connect(healthy.port_path());
        QVERIFY(rig.looks_connected());
        QCOMPARE(status_of(rig.window), connected_to(healthy));
    }

    // The entries' names and order are the port source's; each carries what the system knows.
    void portList_tooltipsTellPortsApart_data()
    {
        QTest::addColumn<PortInfo>("port");
        QTest::addColumn<QString>("tooltip");
        // Both IDs appear as four lowercase hex digits with leading zeros, so 0x0a becomes "000a".
        // They share one line when both are known; the rows with a single ID expect a different
        // label.
        QTest::newRow("USB board")
            << PortInfo{"ttyACM0", "Board CDC", "Zelvo", "E661", quint16(0x2e8a), quint16(0x0a)}
            << "Description: Board CDC\nManufacturer: Zelvo\nUSB ID: 2e8a:000a (vendor:product)\n"
               "Serial number: E661";
        QTest::newRow("built-in port") << PortInfo{"ttyS0", {}, {}, {}, {}, {}}
                                       << "The system gives no details of this port";
        QTest::newRow("vendor id alone") << PortInfo{"ttyUSB0", "FT232R USB UART", {}, {}, quint16(0x0403), {}}
                                         << "Description: FT232R USB UART\nUSB vendor ID: 0403";
        QTest::newRow("product id alone")
            << PortInfo{"ttyUSB1", {}, {}, {}, {}, quint16(0x6001)} << "USB product ID: 6001";
    }

    // Gives the window a port source of its own, so the list does not depend on the machine's real
    // ports.
    void portList_tooltipsTellPortsApart()
    {
        QFETCH(PortInfo, port);
        QFETCH(QString, tooltip);

        // A port without details gets the fallback sentence, which differs from the first port's
        // tooltip in every row but the built-in one, so a tooltip that fails to follow the
        // selection shows up there.
        const PortInfo other{"ttyS9", {}, {}, {}, {}, {}};
        // The source captures both ports by reference; they are declared before the window and so
        // outlive it.
        MainWindow window(nullptr, [&] { return QList<PortInfo>{port, other}; });
        const WindowParts parts(window);
        QCOMPARE(parts.port_combo()->count(), 2);
        QCOMPARE(parts.port_combo()->itemText(0), port.name);
        QCOMPARE(parts.port_combo()->itemText(1), other.name);
        QCOMPARE(parts.port_combo()->currentIndex(), 0);
        QCOMPARE(parts.port_combo()->itemData(0, Qt::ToolTipRole).toString(), tooltip);
        // The closed list shows the current entry's.
        QCOMPARE(parts.port_combo()->toolTip(), tooltip);
        parts.port_combo()->setCurrentIndex(1);
        QCOMPARE(parts.port_combo()->toolTip(), QStringLiteral("The system gives no details of this port"));
    }
};

QTEST_MAIN(TestStatusBar)
#include "test_status_bar.moc"
