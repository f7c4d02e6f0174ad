/*
 * Exercises the main window through its widgets and compares what it shows, prints and traces with
 * what a simulated device received. The usual path is a WindowRig whose device is started, a click
 * on Connect that runs the whole query sequence, and then checks on widgets, console lines, the
 * debug trace and recorded message boxes. Hooks set on the device swap single answers for silence,
 * a delay, wrong bytes or a hang-up, which steers the window into its failure paths. The rig's
 * closer answers modal boxes and records them, so a click that blocks in a box still returns to
 * the test. The global DEBUG flag is shared between the tests and reset around them.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include "app_translations.h"
#include "config_manager.h"
#include "config_tab.h"
#include "console.h"
#include "console_capture.h"
#include "debug_tab.h"
#include "devices/no_device.h"
#include "devices/station_zelvo.h"
#include "hardware_test_tab.h"
#include "main_window.h"
#include "modal_closer.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "simulated_device.h"
#include "test_progress_dialog.h"
#include "widgets/progress_button.h"
#include "window_rig.h"

namespace {

// Long enough for the first watchdog ping (2 s) and its 0.3 s time-out, with room to spare.
constexpr int WATCHDOG_WAIT_MS = 5000;
// How long a test waits to be sure a box did not appear.
constexpr int NO_BOX_WAIT_MS = 300;

// The placeholder entry the port list shows when there is nothing to list. Tests expect it, check
// that it disappears, and select it to prove that connecting to it does nothing.
const QString NO_DEVICE_FOUND = QStringLiteral("No device found");
// Long enough for a three-chunk upload or a diagnostic run to be under way when the window is closed.
constexpr int FLOW_WAIT_MS = 10000;
// Length of the simulated diagnostic in the close tests. It must outlast the moment the sampler
// sees the test dialog and closes the window, or the run would end before the question is asked.
constexpr int DIAG_MS = 3000;

// The window as it is after a disconnect (or at start, apart from the port list).
void verify_disconnected_state(MainWindow &window)
{
    // A failed QVERIFY or QCOMPARE returns from this helper only. The test is marked as failed,
    // but the caller goes on with its next line.
    const WindowParts parts(window);
    QVERIFY(!parts.link_open());
    QCOMPARE(parts.connect_btn()->text(), QStringLiteral("Connect"));
    QVERIFY(parts.port_combo()->isEnabled());
    QVERIFY(parts.refresh_btn()->isEnabled());
    QVERIFY(!parts.ping_timer()->isActive());
    // The cast gives null for a page of another type, so this fails if the station form is still
    // the current page after the link has closed.
    QVERIFY(qobject_cast<NoDeviceWidget *>(parts.config_page()));
}

} // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data fills the table for the
// test of the same name, which then runs once per row. Each test builds its own window or rig, so
// no connection is carried from one to the next.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // As the program starts: the translations for the run's locale, which for these English texts
    // must be C (the usual run) or an English one (the en_US run).
    void initTestCase()
    {
        // The result must be false here, because the tests compare against the English literals. A
        // failure in initTestCase keeps Qt Test from running the test functions at all, which is
        // better than a long list of text mismatches.
        QVERIFY2(!install_translations(QLocale::system()),
                 qPrintable(QStringLiteral("an English locale is needed, not ") + QLocale::system().name()));
    }
    // Runs before each test function and each data row. With DEBUG on, the watchdog prints extra
    // "[DEBUG] " lines, which would break the tests that compare the whole console output.
    void init() { DEBUG = false; }
    // Also runs after a failed test, so one that set DEBUG and returned early at a failed check
    // does not leave it on.
    void cleanup() { DEBUG = false; }

    // Uses a bare window without a simulated device, to pin down the state before a first connect:
    // three tabs, since the Hardware Test tab comes with a connection.
    void startup_frameAndTabOrder()
    {
        MainWindow window;
        const WindowParts parts(window);
        QCOMPARE(window.windowTitle(), QStringLiteral("Setup Zelvo"));
        QCOMPARE(parts.tabs()->count(), 3);
        // U+2699 is followed by the variation selector U+FE0F. It is invisible but part of the
        // compared text, so a title without it fails.
        QCOMPARE(parts.tabs()->tabText(0), QString::fromUtf8("\u2699\uFE0F Configuration"));
        QCOMPARE(parts.tabs()->tabText(1), QString::fromUtf8("\U0001F4E6 Firmware Update"));
        QCOMPARE(parts.tabs()->tabText(2), QString::fromUtf8("\U0001F41B Debug"));
        // The titles alone would not notice two pages swapped under the right captions, so the
        // page behind each index is compared too.
        QCOMPARE(parts.tabs()->widget(0), parts.config_tab());
        QCOMPARE(parts.tabs()->widget(1), parts.ota_tab());
        QCOMPARE(parts.tabs()->widget(2), parts.debug_tab());
        QCOMPARE(parts.tabs()->currentIndex(), 0);

        // The lookup goes by object name and the next check by visible title; both have to be
        // "Device".
        auto *toolbar = window.findChild<QToolBar *>(QStringLiteral("Device"));
        QVERIFY(toolbar);
        QCOMPARE(toolbar->windowTitle(), QStringLiteral("Device"));
        QVERIFY(!toolbar->isMovable());
        QVERIFY(!parts.port_combo()->isEditable());
        QCOMPARE(parts.refresh_btn()->accessibleName(), QStringLiteral("Refresh port list"));

        verify_disconnected_state(window);
        // True only before a first accepted device. A disconnect keeps the former client, which is
        // why verify_disconnected_state does not check it.
        QVERIFY(parts.config_client() == nullptr);
    }

    // The machine has ports of its own (ttyS0), so the list is compared with what the link
    // reports rather than with a fixed one.
    void refreshTwice_sameListNotDoubled()
    {
        MainWindow window;
        const WindowParts parts(window);
        QStringList expected = parts.link().get_available_ports();
        // The list is not left without rows: no ports means one placeholder row, so the
        // expectation is adjusted in the same way.
        if (expected.isEmpty())
            expected = QStringList{NO_DEVICE_FOUND};

        // The window has already filled the list when it was built. If a refresh appended without
        // clearing, a single port would be listed three times after these two clicks.
        parts.refresh_btn()->click();
        parts.refresh_btn()->click();
        QStringList items;
        for (int i = 0; i < parts.port_combo()->count(); ++i)
            items.append(parts.port_combo()->itemText(i));
        QCOMPARE(items, expected);
        QCOMPARE(parts.port_combo()->currentIndex(), 0);
    }

    // The port source decides the list: its names in its order, the first current, and the single
    // "No device found" entry when it lists nothing; a refresh asks it again.
    void portSource_fillsListInOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        // The names are deliberately not in sorted order: a window that sorted its list would show
        // ttyACM0 first and fail this row.
        QTest::newRow("two ports") << QStringList{"ttyACM1", "ttyACM0"} << QStringList{"ttyACM1", "ttyACM0"};
        QTest::newRow("a device path") << QStringList{"/dev/pts/7"} << QStringList{"/dev/pts/7"};
        QTest::newRow("no ports") << QStringList() << QStringList{NO_DEVICE_FOUND};
    }

    void portSource_fillsListInOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);

        int asked = 0;
        // The port source captures names and asked by reference. Appending to names further down
        // therefore changes what the next refresh receives, and asked counts how often the window
        // calls the source.
        MainWindow window(nullptr, [&names, &asked] {
            ++asked;
            QList<PortInfo> ports;
            // Only the first field, the name, is filled in; the list is built from that alone.
            // std::as_const keeps the loop from detaching the captured list.
            for (const QString &name : std::as_const(names))
                ports.append(PortInfo{name, {}, {}, {}, {}, {}});
            return ports;
        });
        const WindowParts parts(window);
        const auto items = [&parts] {
            QStringList texts;
            for (int i = 0; i < parts.port_combo()->count(); ++i)
                texts.append(parts.port_combo()->itemText(i));
            return texts;
        };
        // Building the window asks the source exactly once; the click on refresh below must bring
        // the count to 2, which shows that the list is not served from a cache.
        QCOMPARE(asked, 1);
        QCOMPARE(items(), expected);
        QCOMPARE(parts.port_combo()->currentIndex(), 0);

        // In the "no ports" row this takes the source from nothing to one port, so the refresh has
        // to replace the placeholder with ttyUSB0 and not add to it.
        names.append(QStringLiteral("ttyUSB0"));
        parts.refresh_btn()->click();
        QCOMPARE(asked, 2);
        QCOMPARE(items().constLast(), QStringLiteral("ttyUSB0"));
        QVERIFY(!items().contains(NO_DEVICE_FOUND));
    }

    // The tests find the window's widgets by name: each name must find the very widget the
    // window keeps in its field of that name, before a connect, while connected (a second test
    // run's dialog replacing the first) and after the disconnect, whose Hardware Test tab is gone
    // from the tab bar though not yet deleted.
    void parts_foundByName_areTheWindowsFields()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        // The walk and step tests run inside their button clicks, so a short diagnostic keeps this
        // test quick.
        rig.device.set_diag_duration_ms(100);
        MainWindow &window = rig.window;
        // Compares pointers, so two nulls match as well: a part that does not exist yet, such as
        // the client before the first connect, must be missing from the lookup and from the field
        // alike. It is called again after each change of state.
        const auto verify_tabs_and_frame = [&] {
            QCOMPARE(rig.tabs(), window.tabs);
            QCOMPARE(rig.port_combo(), window.port_combo);
            QCOMPARE(rig.refresh_btn(), window.refresh_btn);
            QCOMPARE(rig.connect_btn(), window.connect_btn);
            QCOMPARE(rig.connection_status_label(), window.connection_status_label);
            QCOMPARE(rig.ping_timer(), window.ping_timer);
            QCOMPARE(rig.config_tab(), window.config_tab);
            QCOMPARE(rig.ota_tab(), window.ota_tab);
            QCOMPARE(rig.debug_tab(), window.debug_tab);
            QCOMPARE(rig.hardware_test_tab(), window.hardware_test_tab);
            QCOMPARE(rig.config_page(), window.config_tab->current_widget);
            QCOMPARE(rig.test_dialog(), window.test_dialog);
            QCOMPARE(&rig.link(), &window.serial_manager);
            QCOMPARE(rig.config_client(), window.config_manager.get());
            QCOMPARE(rig.ota_client(), window.ota_manager.get());
        };
        verify_tabs_and_frame();
        QCOMPARE(rig.file_label(), window.ota_tab->file_label);
        QCOMPARE(rig.select_btn(), window.ota_tab->select_btn);
        QCOMPARE(rig.current_version_label(), window.ota_tab->current_version_label);
        QCOMPARE(rig.new_version_label(), window.ota_tab->new_version_label);
        QCOMPARE(rig.ota_status_label(), window.ota_tab->status_label);
        QCOMPARE(rig.upload_btn(), window.ota_tab->upload_btn);
        QCOMPARE(rig.ota_logs(), window.ota_tab->logs);
        QCOMPARE(rig.debug_console(), window.debug_tab->console);
        QCOMPARE(rig.enable_logging(), window.debug_tab->enable_logging);
        QCOMPARE(rig.clear_btn(), window.debug_tab->clear_btn);
        // The test buttons and the log belong to the Hardware Test tab, so before a connect the
        // lookup must find nothing.
        QVERIFY(!rig.walk_btn());
        QVERIFY(!rig.test_log());

        rig.click_connect();
        QVERIFY(rig.looks_connected());
        QVERIFY(rig.form());
        HardwareTestTab *const tab = window.hardware_test_tab;
        QVERIFY(tab);
        QCOMPARE(rig.walk_btn(), tab->walk_btn);
        QCOMPARE(rig.step_btn(), tab->step_btn);
        QCOMPARE(rig.test_log(), tab->log_text);
        window.tabs->setCurrentWidget(tab);
        tab->walk_btn->click();
        QVERIFY(window.test_dialog);
        verify_tabs_and_frame();
        // Starts the second run. A lookup that still found the first run's dialog would differ
        // from the window's field in the comparison that follows.
        tab->step_btn->click();
        verify_tabs_and_frame();

        // A QPointer turns null when its object is deleted. That it is still set after the
        // disconnect shows the tab is alive, so the walk_btn check proves the lookup ignores a tab
        // that has left the tab bar.
        const QPointer<HardwareTestTab> removed = tab;
        window.connect_btn->click();
        QVERIFY(removed);
        QVERIFY(!rig.walk_btn());
        verify_tabs_and_frame();
        QCOMPARE(rig.closer.titles(), QStringList());
    }

    // Follows one good connection from the click through the first watchdog ping to the
    // disconnect. The three queries are finished when click() returns, so their results can be
    // checked without waiting.
    void connect_supportedDevice_entersConnectedState()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        // Switched on before the connect, so that the trace read below covers the sequence from
        // its first line.
        rig.enable_logging()->setChecked(true);
        const QString port = rig.device.port_path();
        rig.select_port(port);

        rig.connect_btn()->click();
        // Started after the click has returned, so the time measured is from the end of the
        // sequence to the first ping, without the time the queries took.
        QElapsedTimer since_connect;
        since_connect.start();

        // The whole list is compared, which fixes the order as well and shows that no ping was
        // sent in between.
        QCOMPARE(rig.device.commands(),
                 (QStringList{QStringLiteral("device?"), QStringLiteral("config?"), QStringLiteral("version?")}));
        QVERIFY(rig.link_open());
        QCOMPARE(rig.connect_btn()->text(), QStringLiteral("Disconnect"));
        QVERIFY(!rig.port_combo()->isEnabled());
        QVERIFY(!rig.refresh_btn()->isEnabled());
        QVERIFY(rig.ping_timer()->isActive());
        QCOMPARE(rig.ping_timer()->interval(), MainWindow::PING_INTERVAL_MS);

        StationZelvoWidget *form = rig.form();
        QVERIFY(form);
        QVERIFY(rig.config_client());
        // The form must use the window's current client and not one of its own, or its buttons
        // would act on something other than this connection.
        QCOMPARE(form->config_manager, rig.config_client());
        QCOMPARE(form->ip_edit->text(), QStringLiteral("192.168.1.100"));
        QCOMPARE(rig.current_version_label()->text(), QStringLiteral("1.2.3"));
        QVERIFY(rig.hardware_test_tab());
        // The tab is inserted directly before Debug. The start order has Debug at index 2; with
        // the new tab at 2, Debug moves to 3, and 2 equals 3 - 1.
        QCOMPARE(rig.tabs()->indexOf(rig.hardware_test_tab()), rig.tabs()->indexOf(rig.debug_tab()) - 1);

        QVERIFY(rig.console.out.contains(QStringLiteral("Device type: StationZelvo")));
        // The console line comes last because it reports the finished sequence, while the trace
        // reports the link as connected once the port is open.
        QCOMPARE(rig.console.out.last(), QStringLiteral("Connected to %1").arg(port));

        const QString trace = rig.debug_text();
        QVERIFY2(trace.contains(QStringLiteral("Connected to %1").arg(port)), qPrintable(trace));
        QVERIFY2(trace.contains(QStringLiteral("#device?;")), qPrintable(trace));
        QVERIFY2(trace.contains(QStringLiteral("device=StationZelvo;")), qPrintable(trace));
        QVERIFY2(trace.indexOf(QStringLiteral("#device?;")) < trace.indexOf(QStringLiteral("#version?;")),
                 qPrintable(trace));

        // The watchdog's first ping follows about 2 s after the sequence, and the link stays up.
        QTRY_VERIFY_WITH_TIMEOUT(rig.device.commands().size() >= 4, WATCHDOG_WAIT_MS);
        const qint64 first_ping_ms = since_connect.elapsed();
        QCOMPARE(rig.device.commands().at(3), QStringLiteral("ping?"));
        // The bounds leave room for timer tolerance and a slow machine around the 2 s interval: a
        // first ping after 400 ms or after 4 s fails.
        QVERIFY2(first_ping_ms >= 1500 && first_ping_ms <= 3500, qPrintable(QString::number(first_ping_ms)));
        // The device records the ping before the window has read the answer, so the pong may reach
        // the trace a little later and has to be waited for.
        QTRY_VERIFY(rig.debug_text().contains(QStringLiteral("pong;")));
        QVERIFY(rig.link_open());
        QVERIFY(rig.closer.seen.isEmpty());

        // Disconnect keeps the list's entries, the pty path included, and enables it again.
        const int entries = rig.port_combo()->count();
        // The same button ends the connection, since its text and action follow the state of the
        // link.
        rig.connect_btn()->click();
        verify_disconnected_state(rig.window);
        QCOMPARE(rig.tabs()->count(), 3);
        QCOMPARE(rig.port_combo()->count(), entries);
        QVERIFY(rig.port_combo()->findText(port) >= 0);
        QCOMPARE(rig.console.out.last(), QStringLiteral("Disconnected"));
        QVERIFY(rig.debug_text().contains(QStringLiteral("Disconnected")));
        // The last version read stays shown.
        QCOMPARE(rig.current_version_label()->text(), QStringLiteral("1.2.3"));
    }

    void connect_unsupportedAnswer_warnsAndCloses_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("device_type");
        QTest::newRow("other device type") << false << QStringLiteral("OtherBox");
        // Differs from the accepted type only in case, so this row shows that the comparison is
        // case-sensitive.
        QTest::newRow("lower-case station type") << false << QStringLiteral("stationzelvo");
        // Without an answer the type is empty, and the box is expected to read "Device type '' is
        // not supported."
        QTest::newRow("no answer to the type query") << true << QString();
    }

    void connect_unsupportedAnswer_warnsAndCloses()
    {
        QFETCH(bool, silent);
        QFETCH(QString, device_type);

        WindowRig rig;
        QVERIFY(rig.start());
        if (silent) {
            // A hook gets each request before it is answered. Calling model() gives the device's
            // normal reply, so this one leaves out the type answer and changes nothing else. The
            // command is compared without the "#" and ";" that surround it on the wire.
            rig.device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
                if (request.command == QLatin1String("device?"))
                    return reply::silence();
                return model();
            });
        } else {
            rig.device.set_device_type(device_type);
        }
        rig.enable_logging()->setChecked(true);
        const QString port = rig.device.port_path();
        rig.select_port(port);

        rig.connect_btn()->click();

        QCOMPARE(rig.closer.seen.size(), 1);
        QCOMPARE(rig.closer.seen.first().title, QStringLiteral("Unsupported Device"));
        QCOMPARE(rig.closer.seen.first().text,
                 QStringLiteral("Device type '%1' is not supported.\nExpected: StationZelvo").arg(device_type));
        QCOMPARE(rig.closer.seen.first().icon, QMessageBox::Warning);

        verify_disconnected_state(rig.window);
        // The sequence stops at the type query. No configuration or version is asked for, and so
        // no client has been created.
        QCOMPARE(rig.device.commands(), QStringList{QStringLiteral("device?")});
        QVERIFY(rig.config_client() == nullptr);
        QCOMPARE(rig.console.out, QStringList{QStringLiteral("Device type: %1").arg(device_type)});

        const QString trace = rig.debug_text();
        // The port was opened, so the trace says "Connected", while the console has nothing but
        // the type line. The trace must not say "Disconnected" either, since that line belongs to
        // ending an accepted connection.
        QVERIFY2(trace.contains(QStringLiteral("Connected to %1").arg(port)), qPrintable(trace));
        QVERIFY2(trace.contains(QStringLiteral("#device?;")), qPrintable(trace));
        QVERIFY2(!trace.contains(QStringLiteral("Disconnected")), qPrintable(trace));

        // No watchdog was left behind.
        QTest::qWait(MainWindow::PING_INTERVAL_MS + 300);
        QCOMPARE(rig.device.commands().size(), 1);
    }

    // Three clicks on the same button: connect, disconnect, and a connect that is refused. The
    // port stays selected in between because a disconnect keeps the list.
    void connect_unsupportedAfterSupported_keepsFormerClient()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        rig.click_connect();
        QVERIFY(rig.link_open());
        const ConfigManager *former = rig.config_client();
        rig.connect_btn()->click();

        rig.device.set_device_type(QStringLiteral("OtherBox"));
        rig.connect_btn()->click();
        QCOMPARE(rig.closer.titles(), QStringList{QStringLiteral("Unsupported Device")});
        // The client is replaced only after a device type has been accepted, so a refused device
        // leaves the earlier pointer in place.
        QCOMPARE(rig.config_client(), former);
        verify_disconnected_state(rig.window);
    }

    void connect_unopenablePort_twoConsoleLinesNoBox()
    {
        WindowRig rig;
        rig.enable_logging()->setChecked(true);
        const QString port = QStringLiteral("/dev/zelvo-no-such-port");
        rig.select_port(port);

        rig.connect_btn()->click();
        // The wait runs the event loop, so a box that was merely queued by the click would also
        // appear and be recorded.
        QTest::qWait(NO_BOX_WAIT_MS);

        QCOMPARE(rig.console.out.size(), 2);
        // The reason after the prefix comes from the system and may differ between machines, so
        // only the prefix is compared.
        QVERIFY2(rig.console.out.at(0).startsWith(QStringLiteral("Connection error: ")),
                 qPrintable(rig.console.out.at(0)));
        QCOMPARE(rig.console.out.at(1), QStringLiteral("Failed to connect to %1").arg(port));
        QVERIFY(rig.closer.seen.isEmpty());
        verify_disconnected_state(rig.window);
        // Logging is on, yet the trace stays empty: nothing is written to it for a link that did
        // not open.
        QCOMPARE(rig.debug_text(), QString());
    }

    void connect_nothingToDo_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("\"No device found\" selected") << NO_DEVICE_FOUND;
        // An empty entry means that nothing is added after clear(), so the combo box has no
        // current item and its text is empty.
        QTest::newRow("empty port list") << QString();
    }

    void connect_nothingToDo()
    {
        QFETCH(QString, entry);

        WindowRig rig;
        // The device is running although no port leads the window to it, so the empty request list
        // at the end shows that nothing was sent.
        QVERIFY(rig.start());
        rig.enable_logging()->setChecked(true);
        rig.port_combo()->clear();
        if (!entry.isEmpty())
            rig.select_port(entry);

        rig.connect_btn()->click();
        QTest::qWait(NO_BOX_WAIT_MS);

        QVERIFY(!rig.link_open());
        QCOMPARE(rig.connect_btn()->text(), QStringLiteral("Connect"));
        QVERIFY(rig.console.out.isEmpty());
        QVERIFY(rig.closer.seen.isEmpty());
        QCOMPARE(rig.debug_text(), QString());
        QVERIFY(rig.device.requests().isEmpty());
    }

    // A link failure inside the connect sequence's own queries: the device hangs up at the
    // request with this index.
    void connect_linkFailsDuringQuery_backToDisconnected_data()
    {
        // The index counts requests from 0: device? is 0, config? is 1 and version? is 2.
        QTest::addColumn<int>("failing_request");
        QTest::newRow("during the device type query") << 0;
        QTest::newRow("during the configuration dump") << 1;
        QTest::newRow("during the version query") << 2;
    }

    void connect_linkFailsDuringQuery_backToDisconnected()
    {
        QFETCH(int, failing_request);

        WindowRig rig;
        QVERIFY(rig.start());
        // Goes by the request's index and not by its command, so one hook serves all three rows.
        // The index is captured by value.
        rig.device.set_hook(
            [failing_request](const Request &, int index, const SimulatedDevice::ModelCall &model) -> Reply {
                if (index == failing_request)
                    return reply::hang_up();
                return model();
            });
        rig.select_port(rig.device.port_path());

        rig.connect_btn()->click();

        QCOMPARE(rig.closer.titles(), QStringList{QStringLiteral("Connection Error")});
        // The error text depends on the system, so it is taken from the box and the console is
        // then required to show the same text.
        const QString error = rig.closer.seen.first().text;
        QVERIFY(!error.isEmpty());
        QCOMPARE(rig.closer.seen.first().icon, QMessageBox::Warning);
        QVERIFY2(rig.console.out.contains(QStringLiteral("Connection error: %1").arg(error)),
                 qPrintable(rig.console.out.join(QLatin1Char('\n'))));
        QVERIFY(!rig.console.out.contains(QStringLiteral("Connected to %1").arg(rig.device.port_path())));
        verify_disconnected_state(rig.window);
        // The failing request was still received, and nothing follows it: a hang-up at index 1
        // leaves device? and config?, which is 1 + 1 = 2 commands.
        QCOMPARE(rig.device.commands().size(), failing_request + 1);

        // The window stays usable: a working device connects right after.
        SimulatedDevice second;
        QVERIFY(second.start());
        rig.click_connect(second.port_path());
        QVERIFY(rig.link_open());
        QCOMPARE(rig.connect_btn()->text(), QStringLiteral("Disconnect"));
        QVERIFY(rig.form());
        // Still the one box from the failure, so the second connect opened none.
        QCOMPARE(rig.closer.seen.size(), 1);
        // The second device was declared after the rig and is destroyed before it. Disconnecting
        // here closes the link while its device still exists.
        rig.connect_btn()->click();
    }

    void watchdog_silentDevice_disconnects()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        rig.enable_logging()->setChecked(true);
        rig.click_connect();
        QVERIFY(rig.link_open());

        // Drops the lines of the connect, so that the exact comparison below sees just what the
        // watchdog wrote.
        rig.console.out.clear();
        // Set after the connect, because only pings are to go unanswered; the configuration and
        // version have already been read.
        rig.device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
            if (request.command == QLatin1String("ping?"))
                return reply::silence();
            return model();
        });

        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WATCHDOG_WAIT_MS);
        verify_disconnected_state(rig.window);
        // Without --debug the watchdog writes no "[DEBUG] " lines.
        QCOMPARE(rig.console.out,
                 (QStringList{QStringLiteral("Device disconnected (ping failed)"), QStringLiteral("Disconnected")}));
        // The trace words the same event differently: "ping timeout" there, "ping failed" on the
        // console.
        const QString trace = rig.debug_text();
        const int timeout_line = trace.indexOf(QStringLiteral("Device disconnected (ping timeout)"));
        QVERIFY2(timeout_line >= 0, qPrintable(trace));
        // The search is case-sensitive, so starting at the time-out line does not match its own
        // lower-case "disconnected". It has to find the separate "Disconnected" line written
        // afterwards.
        QVERIFY2(trace.indexOf(QStringLiteral("Disconnected"), timeout_line) > timeout_line, qPrintable(trace));
        QVERIFY(rig.closer.seen.isEmpty());
    }

    void watchdog_hangUp_disconnectsWithErrorText()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        rig.enable_logging()->setChecked(true);
        rig.click_connect();
        QVERIFY(rig.link_open());

        // Switched on after the connect, so the debug lines compared below start with the
        // watchdog's check.
        DEBUG = true;
        rig.console.out.clear();
        // The window does not react to the hang-up by itself here: the first expected line is the
        // watchdog's check, whose ping then runs into the closed link.
        rig.device.hang_up();

        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WATCHDOG_WAIT_MS);
        verify_disconnected_state(rig.window);

        const QString prefix = QStringLiteral("Device disconnected (exception: ");
        const auto line = std::find_if(rig.console.out.cbegin(), rig.console.out.cend(),
                                       [&](const QString &l) { return l.startsWith(prefix); });
        QVERIFY2(line != rig.console.out.cend(), qPrintable(rig.console.out.join(QLatin1Char('\n'))));
        QVERIFY(line->endsWith(QLatin1Char(')')));
        // Cuts out the text between the prefix and the closing bracket. The prefix has 32
        // characters, so a 5-character error makes a line of 38, and mid(32, 5) returns just the
        // error.
        const QString error = line->mid(prefix.size(), line->size() - prefix.size() - 1);
        QVERIFY(!error.isEmpty());

        // Built from the extracted error, so the comparison proves that both lines carry the same
        // text and that the disconnect comes after them.
        const QStringList expected{
            QStringLiteral("[DEBUG] _check_connection() called"),
            QStringLiteral("[DEBUG] Sending ping..."),
            prefix + error + QLatin1Char(')'),
            QStringLiteral("[DEBUG] Ping exception: %1").arg(error),
            QStringLiteral("Disconnected"),
        };
        QCOMPARE(rig.console.out, expected);
        QVERIFY2(rig.debug_text().contains(QStringLiteral("Device disconnected (%1)").arg(error)),
                 qPrintable(rig.debug_text()));
        QVERIFY(rig.closer.seen.isEmpty());
    }

    // Goes through three results of a check in one connection: a correct answer, a wrong one, and
    // a check that finds no link.
    void watchdog_debugMode_linesForEachOutcome()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        rig.click_connect();
        QVERIFY(rig.link_open());

        DEBUG = true;
        rig.console.out.clear();
        QTRY_VERIFY_WITH_TIMEOUT(rig.console.out.contains(QStringLiteral("[DEBUG] Ping OK")), WATCHDOG_WAIT_MS);
        // An exact comparison works because the next ping is a whole interval away when the wait
        // notices the first "Ping OK".
        QCOMPARE(rig.console.out,
                 (QStringList{QStringLiteral("[DEBUG] _check_connection() called"),
                              QStringLiteral("[DEBUG] Sending ping..."), QStringLiteral("[DEBUG] Ping OK")}));

        rig.console.out.clear();
        rig.device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
            if (request.command == QLatin1String("ping?"))
                return reply::bytes("pang;");
            return model();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WATCHDOG_WAIT_MS);
        QCOMPARE(
            rig.console.out,
            (QStringList{QStringLiteral("[DEBUG] _check_connection() called"),
                         QStringLiteral("[DEBUG] Sending ping..."), QStringLiteral("Device disconnected (ping failed)"),
                         QStringLiteral("[DEBUG] Ping returned False"), QStringLiteral("Disconnected")}));

        // A check that finds no link stops its own timer.
        rig.console.out.clear();
        // The disconnect has already stopped the timer. It is started again by hand so that its
        // being inactive afterwards can only come from the check itself.
        rig.ping_timer()->start(MainWindow::PING_INTERVAL_MS);
        rig.window._check_connection();
        QVERIFY(!rig.ping_timer()->isActive());
        QCOMPARE(rig.console.out,
                 (QStringList{QStringLiteral("[DEBUG] _check_connection() called"),
                              QStringLiteral("[DEBUG] Not connected or no config_manager, stopping timer")}));
    }

    void reboot_confirmedThroughForm_disconnects()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        rig.click_connect();
        QVERIFY(rig.form());

        rig.console.out.clear();
        // Must be queued before the click, which blocks in the "Confirm" box until the closer has
        // answered it.
        rig.closer.answer_next(QMessageBox::Yes);
        // The disconnect happens while this click is still on the stack, and it replaces the form
        // that owns the button. That works because the old form is deleted later, from the event
        // loop.
        rig.form()->reboot_btn->click();

        QCOMPARE(rig.closer.titles(), (QStringList{QStringLiteral("Confirm"), QStringLiteral("Success")}));
        QVERIFY(rig.device.commands().contains(QStringLiteral("reboot")));
        verify_disconnected_state(rig.window);
        QCOMPARE(rig.console.out,
                 (QStringList{QStringLiteral("Device rebooting, disconnecting..."), QStringLiteral("Disconnected")}));
    }

    // The watchdog runs while the form's "Device rebooting..." box is open; the box is kept open
    // here until the silent, rebooting device has been disconnected by it.
    void reboot_afterWatchdogDisconnect_onlyConsoleLine()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        rig.enable_logging()->setChecked(true);
        rig.click_connect();
        QVERIFY(rig.form());
        // The rig's closer would dismiss the second box at once. It is switched off and the timer
        // below answers instead, so that the box can stay open.
        rig.closer.set_active(false);

        QStringList boxes;
        // Stays invalid until the second box is first seen, so it serves both as the "already
        // noted" mark and as the clock for the fallback.
        QElapsedTimer box_open;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, &rig.window, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // The confirmation is recognised by its Yes button, which the "Device rebooting..."
            // box does not have.
            if (box->button(QMessageBox::Yes)) {
                boxes.append(box->text());
                box->button(QMessageBox::Yes)->click();
                return;
            }
            if (!box_open.isValid()) {
                boxes.append(box->text());
                box_open.start();
            }
            // Normally the box is released once the watchdog has closed the link. The time limit
            // keeps a watchdog that does nothing from hanging the test: the box closes anyway and
            // the checks below fail.
            if (!rig.link_open() || box_open.elapsed() > WATCHDOG_WAIT_MS)
                box->buttons().first()->click();
        });
        answerer.start(20);

        rig.console.out.clear();
        // Returns after both boxes are closed. The timer goes on firing meanwhile because a modal
        // box runs its own event loop.
        rig.form()->reboot_btn->click();
        answerer.stop();

        QCOMPARE(boxes, (QStringList{QStringLiteral("Reboot device?"), QStringLiteral("Device rebooting...")}));
        verify_disconnected_state(rig.window);
        // The reverse of the usual order: the watchdog has disconnected first, so the reboot line
        // comes last and is not followed by a second "Disconnected".
        QCOMPARE(rig.console.out,
                 (QStringList{QStringLiteral("Device disconnected (ping failed)"), QStringLiteral("Disconnected"),
                              QStringLiteral("Device rebooting, disconnecting...")}));
        const QString trace = rig.debug_text();
        QCOMPARE(trace.count(QStringLiteral("Disconnected")), 1);
    }

    void reconnect_usesNewClientAndForm()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        rig.click_connect();
        QPointer<StationZelvoWidget> old_form = rig.form();
        QVERIFY(old_form);
        // Kept for its address alone and not dereferenced later, since the reconnect replaces the
        // client.
        const ConfigManager *old_client = rig.config_client();

        rig.connect_btn()->click();
        verify_disconnected_state(rig.window);
        // The replaced form goes once control is back in the event loop.
        QTRY_VERIFY(old_form.isNull());

        rig.connect_btn()->click();
        StationZelvoWidget *new_form = rig.form();
        QVERIFY(new_form);
        QVERIFY(rig.config_client() != old_client);
        QCOMPARE(new_form->config_manager, rig.config_client());

        // Exactly one connection: one reboot line and one disconnect.
        rig.console.out.clear();
        // Emitting the signal directly skips the form's boxes. If the signal were connected twice,
        // the reboot line would appear twice.
        emit new_form->reboot_requested();
        QCOMPARE(rig.console.out,
                 (QStringList{QStringLiteral("Device rebooting, disconnecting..."), QStringLiteral("Disconnected")}));
        verify_disconnected_state(rig.window);
        QVERIFY(rig.closer.seen.isEmpty());
    }

    // A dump that comes after its wait, while "Failed to read configuration" is open, becomes the
    // answer to the version query: the label shows the version, nothing after its ";".
    void lateDump_versionShowsOnlyTheVersion()
    {
        WindowRig rig;
        // The dump carries the password in full here, so any masking in the trace has to come from
        // the window's side.
        rig.device.set_dump_password_masked(false);
        // Differs from the 1.2.3 the device reports otherwise, so the label can only have got this
        // value from this device's dump.
        rig.device.set_version(QStringLiteral("3.4.5"));
        rig.device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) -> Reply {
            // The version query's own answer never comes, so only the dump can answer it.
            if (request.command == QLatin1String("version?"))
                return reply::silence();
            // DUMP_WAIT is in seconds and the delay in milliseconds: a wait of 1 s would give 1000
            // + 150 = 1150 ms. The dump thus just misses its own wait and arrives while the box or
            // the version query is active.
            if (request.command == QLatin1String("config?"))
                return reply::delayed(model(), int(ConfigManager::DUMP_WAIT * 1000) + 150);
            return model();
        });
        QVERIFY(rig.start());
        rig.enable_logging()->setChecked(true);

        rig.click_connect();

        QCOMPARE(rig.closer.titles(), QStringList{QStringLiteral("Error")});
        QCOMPARE(rig.closer.seen.first().text, QStringLiteral("Failed to read configuration"));
        QCOMPARE(rig.current_version_label()->text(), QStringLiteral("3.4.5"));
        // The dump did reach the version query, password and all, and the trace masked it.
        const QString trace = rig.debug_text();
        // Checks the premise of the test: the end of the dump must be traced after the version
        // query went out, otherwise the label would prove nothing.
        QVERIFY2(trace.indexOf(QStringLiteral("config_end;")) > trace.indexOf(QStringLiteral("#version?;")),
                 qPrintable(trace));
        QVERIFY2(trace.contains(QStringLiteral("mqtt_pass=****;")), qPrintable(trace));
        QVERIFY(!trace.contains(QStringLiteral("c2VjcmV0")));
    }

    // Closing the window while an upload or a test holds the link asks first. Yes ends an upload
    // before APPLY (a test at its next poll, the link closed) and the window closes once the link
    // is free; No leaves everything running.
    void close_whileLinkHeld_asksFirst_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("quit");
        QTest::newRow("upload, quit") << true << true;
        QTest::newRow("upload, stay") << true << false;
        QTest::newRow("test, quit") << false << true;
        QTest::newRow("test, stay") << false << false;
    }

    void close_whileLinkHeld_asksFirst()
    {
        QFETCH(bool, upload);
        QFETCH(bool, quit);

        WindowRig rig;
        QVERIFY(rig.start());
        rig.device.set_diag_duration_ms(DIAG_MS);
        rig.click_connect();
        QVERIFY(rig.looks_connected());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Two full chunks and a last one 100 bytes short, so there are still chunks to send when
        // the sampler closes the window after the first.
        QVERIFY(rig.choose_image(dir.filePath(QStringLiteral("fw.bin")), QByteArray(3 * CHUNK_SIZE - 100, '\x5A')));

        // Closed as the user would, once the upload has sent its first chunk or the test's dialog shows.
        bool closed = false;
        rig.sample([&] {
            // close() opens a modal question whose event loop lets the sampler run again. The flag
            // is set before the call, so the nested runs return here and do not close the window a
            // second time.
            if (closed)
                return;
            // For an upload, more than one request since the list was cleared means that the first
            // chunk is out. For a test, the dialog must be visible, not just created.
            const bool under_way =
                upload ? rig.window.ota_in_progress() && rig.device.requests().size() > 1
                       : rig.window.test_in_progress() && rig.test_dialog() && rig.test_dialog()->isVisible();
            if (under_way) {
                closed = true;
                rig.window.close();
            }
        });
        // Queued ahead because the question appears while the test is inside a click or a wait and
        // cannot answer it itself.
        rig.closer.answer_next(quit ? QMessageBox::Yes : QMessageBox::No);
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        // Drops the connect queries and pings, so that the sampler's count and the search for
        // APPLY see the upload alone.
        rig.device.clear_requests();
        if (upload) {
            // The click returns while the upload goes on, so its end is awaited through the
            // signal. A hardware test, in contrast, runs inside its click.
            rig.upload_btn()->click();
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, FLOW_WAIT_MS);
        }
        QString test_log;
        if (!upload) {
            // A quit takes the tab away with the link, so its log is read at once.
            HardwareTestTab *tab = rig.hardware_test_tab();
            rig.tabs()->setCurrentWidget(tab);
            tab->walk_btn->click();
            test_log = tab->log_text->toPlainText();
        }
        rig.stop_sampling();
        QVERIFY(closed);

        QCOMPARE(rig.closer.titles(), QStringList{QStringLiteral("Confirm")});
        QCOMPARE(rig.closer.seen.first().text,
                 upload ? QStringLiteral("A firmware upload is in progress. Quit anyway? The device keeps its old "
                                         "firmware.")
                        : QStringLiteral("A hardware test is running. Quit anyway?"));
        QCOMPARE(rig.closer.seen.first().icon, QMessageBox::Question);
        if (quit) {
            // The window stays until the link has been released, so it may be hidden slightly
            // after the upload or test has ended.
            QTRY_VERIFY(!rig.window.isVisible());
        } else {
            // Nothing is left to close the window later either.
            QTest::qWait(NO_BOX_WAIT_MS);
            QVERIFY(rig.window.isVisible());
            QVERIFY(rig.looks_connected());
        }

        if (upload) {
            int applies = 0;
            // The command code is looked at only for frames; text requests such as pings are left
            // out. Staying must give exactly one APPLY, quitting none.
            for (const Request &request : rig.device.requests())
                applies += request.kind == Request::Frame && request.cmd == OTA_CMD_APPLY ? 1 : 0;
            QCOMPARE(applies, quit ? 0 : 1);
            QCOMPARE(rig.device.applied(), !quit);
            // The first argument of the first emission, which is the upload's success flag.
            QCOMPARE(finished.at(0).at(0).toBool(), !quit);
            const QString log = rig.ota_logs()->toPlainText();
            QCOMPARE(log.contains(QStringLiteral("ERROR: Upload cancelled")), quit);
        } else {
            // Quitting ended the wait for the device at once, not at the scenario's end.
            QVERIFY2(test_log.contains(QStringLiteral("Walk Test completed successfully")) == !quit,
                     qPrintable(test_log));
            // Quitting a test gives up the link to end the wait, while staying must leave the
            // connection usable.
            QCOMPARE(rig.link_open(), !quit);
        }
    }

    // Once APPLY has gone out the device installs the image whatever the window does: a close
    // then asks nothing (the question's promise of the old firmware would be untrue) and the
    // window closes when the upload has reported.
    void close_afterApplyWritten_closesWithoutQuestion()
    {
        WindowRig rig;
        QVERIFY(rig.start());
        rig.click_connect();
        QVERIFY(rig.looks_connected());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Exactly one chunk, so the upload soon reaches APPLY, the point this test is about.
        QVERIFY(rig.choose_image(dir.filePath(QStringLiteral("fw.bin")), QByteArray(CHUNK_SIZE, '\x5A')));

        const auto apply_sent = [&rig] {
            for (const Request &request : rig.device.requests()) {
                if (request.kind == Request::Frame && request.cmd == OTA_CMD_APPLY)
                    return true;
            }
            return false;
        };
        bool closed = false;
        rig.sample([&] {
            // Needs both conditions: APPLY received and the upload not yet reported. Closing after
            // the report would be an ordinary close and would not test the deferred one.
            if (!closed && rig.window.ota_in_progress() && apply_sent()) {
                closed = true;
                rig.window.close();
            }
        });
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        rig.device.clear_requests();
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, FLOW_WAIT_MS);
        rig.stop_sampling();

        QVERIFY(closed);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(rig.closer.titles(), QStringList());
        QTRY_VERIFY(!rig.window.isVisible());
    }

    void helpMenu_aboutOpensDialog()
    {
        WindowRig rig;
        // Without this, trigger() would not return, because the About dialog is modal and has to
        // be dismissed from outside.
        rig.closer.set_reject_dialogs(true);

        QMenu *help = nullptr;
        const auto menu_actions = rig.window.menuBar()->actions();
        QCOMPARE(menu_actions.size(), 1);
        QCOMPARE(menu_actions.first()->text(), QStringLiteral("Help"));
        help = menu_actions.first()->menu();
        QVERIFY(help);
        QCOMPARE(help->actions().size(), 1);
        QCOMPARE(help->actions().first()->text(), QStringLiteral("About"));

        help->actions().first()->trigger();
        QCOMPARE(rig.closer.seen.size(), 1);
        QCOMPARE(rig.closer.seen.first().class_name, QStringLiteral("AboutDialog"));
        QCOMPARE(rig.closer.seen.first().title, QStringLiteral("About Setup Zelvo"));
        // The dialog must be gone after closing. One left behind as a child would stay with the
        // window, and each further opening would add another.
        QVERIFY(rig.window.findChildren<QDialog *>().isEmpty());
    }
};

// Creates the QApplication and runs the test slots. The .moc include below is needed because the
// Q_OBJECT class is defined in a source file, so its generated code has to be compiled in here.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
