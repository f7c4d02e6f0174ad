// The demo's window against its own simulated stations: what a new user meets when trying the
// program without hardware.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "config_tab.h"
#include "demo_devices.h"
#include "demo_ser2net.h"
#include "demo_window.h"
#include "devices/station_zelvo.h"
#include "main_window.h"
#include "modal_closer.h"
#include "ota_tab.h"
#include "serial_manager.h"
#include "simulated_device.h"
#include "widgets/progress_button.h"
#include "widgets/wrapping_label.h"
#include "window_rig.h"

namespace {

constexpr int DEVICE_COUNT = 2;
// A reboot of the demo's station and a failed connect attempt or two, with room to spare.
constexpr int BACK_FROM_REBOOT_MS = 15000;
// An image of a few chunks, its upload and the watchdog's ping that finds the device rebooting.
constexpr int UPLOAD_WAIT_MS = 20000;
constexpr int WATCHDOG_WAIT_MS = 6000;
// Three chunks, the last one short.
constexpr int IMAGE_SIZE = 3016;

QStringList combo_items(const QComboBox &combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items.append(combo.itemText(i));
    return items;
}

QStringList system_port_names()
{
    QStringList names;
    for (const PortInfo &port : SerialManager::system_ports())
        names.append(port.name);
    return names;
}

// An image as a firmware build makes it: the metadata header naming 1.3.0, then a body.
QByteArray image_1_3_0()
{
    return image_with_version(IMAGE_SIZE, 1, 3, 0);
}

QByteArray file_text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the process is there and is a ser2net (its number may be reused once it is gone).
bool runs_ser2net(qint64 pid)
{
    return file_text(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains("ser2net");
}

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        devices = std::make_unique<DemoDevices>(DEVICE_COUNT);
        QVERIFY(devices->start());
        window = make_demo_window(*devices);
        window->show();
        closer = std::make_unique<ModalCloser>();
    }
    // The window closes its link before the devices' pseudo-terminals go.
    void cleanup()
    {
        closer.reset();
        window.reset();
        ser2net.reset();
        devices.reset();
    }

    void window_listsEachSimulatedStationFirstAndConnectsToIt()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Setup Zelvo (simulated device)"));
        const QStringList paths = devices->port_paths();
        QCOMPARE(paths.size(), DEVICE_COUNT);
        QVERIFY(paths.at(0) != paths.at(1));
        QCOMPARE(combo_items(*parts().port_combo()).mid(0, DEVICE_COUNT), paths);
        QCOMPARE(parts().port_combo()->currentIndex(), 0);

        // The first station is current: Connect alone loads its configuration.
        parts().connect_btn()->click();
        QVERIFY2(WindowRig::looks_connected(*window), qPrintable(WindowRig::state_mismatch(*window)));
        StationZelvoWidget *form = this->form();
        QVERIFY(form);
        QCOMPARE(form->mode_combo->currentText(), QStringLiteral("MQTT"));
        QVERIFY(!form->dhcp_checkbox->isChecked());
        QCOMPARE(form->ip_edit->text(), QStringLiteral("192.168.10.50"));
        QCOMPARE(form->mqtt_client_edit->text(), QStringLiteral("station-zelvo-1"));
        QCOMPARE(form->mqtt_pass_edit->text(), QStringLiteral("Tr1band-Yagi"));
        QCOMPARE(parts().current_version_label()->text(), QStringLiteral("1.2.3"));

        // The second is a station of its own.
        parts().connect_btn()->click();
        parts().port_combo()->setCurrentIndex(1);
        parts().connect_btn()->click();
        QVERIFY2(WindowRig::looks_connected(*window), qPrintable(WindowRig::state_mismatch(*window)));
        QCOMPARE(this->form()->ip_edit->text(), QStringLiteral("192.168.10.51"));
        QCOMPARE(this->form()->mqtt_client_edit->text(), QStringLiteral("station-zelvo-2"));
        QCOMPARE(closer->titles(), QStringList());
    }

    void refresh_keepsSimulatedStationsAheadOfSystemPorts()
    {
        const QStringList expected = devices->port_paths() + system_port_names();
        parts().refresh_btn()->click();
        parts().refresh_btn()->click();
        QCOMPARE(combo_items(*parts().port_combo()), expected);
        QCOMPARE(parts().port_combo()->currentIndex(), 0);
    }

    // Save and Reboot as with a board: silent while it reboots, then back with what was saved.
    void saveThenReboot_stationSilentThenBackWithSavedSetting()
    {
        parts().connect_btn()->click();
        QVERIFY(WindowRig::looks_connected(*window));
        form()->ip_edit->setText(QStringLiteral("192.168.10.77"));
        form()->save_btn->click();
        QCOMPARE(closer->titles(), QStringList{QStringLiteral("Success")});

        closer->answer_next(QMessageBox::Yes);
        form()->reboot_btn->click();
        QTRY_VERIFY(!parts().link_open());
        QCOMPARE(closer->titles(), (QStringList{"Success", "Confirm", "Success"}));

        // Still rebooting: it does not answer the type query.
        parts().connect_btn()->click();
        QCOMPARE(closer->titles().value(3), QStringLiteral("Unsupported Device"));
        QVERIFY(!parts().link_open());

        QVERIFY(connects_within(BACK_FROM_REBOOT_MS));
        QCOMPARE(form()->ip_edit->text(), QStringLiteral("192.168.10.77"));
    }

    // The device's own progress reports fill the button; after its reboot it runs the image.
    void upload_progressFromDeviceThenStationBackWithImageVersion()
    {
        QTemporaryDir dir;
        QVERIFY(connected_with_image_chosen(dir));

        QSignalSpy finished(parts().ota_tab(), &OTATab::ota_finished);
        QVERIFY(finished.isValid());
        QList<int> progress;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            const int now = parts().upload_btn()->progress();
            if (progress.isEmpty() || progress.last() != now)
                progress.append(now);
        });
        sampler.start(0);
        parts().upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        sampler.stop();
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(devices->device(0).received_image(), image_1_3_0());
        // Three chunks of the 3016 bytes: the device reports 1024, 2048 and 3016 of them received.
        QCOMPARE(progress, (QList<int>{0, 33, 67, 100}));

        // The rebooting station misses the watchdog's ping.
        QTRY_VERIFY_WITH_TIMEOUT(!parts().link_open(), WATCHDOG_WAIT_MS);
        QVERIFY(connects_within(BACK_FROM_REBOOT_MS));
        QCOMPARE(parts().current_version_label()->text(), QStringLiteral("1.3.0"));
    }

    // With --re-enumerate a station leaves the list at its install and comes back on a new port
    // with its serial number: the watch finds it there, and the proof names the image's version.
    void reEnumerate_uploadThenWatchFindsStationUnderNewName()
    {
        window.reset();
        devices = std::make_unique<DemoDevices>(DEVICE_COUNT, DeviceOptions{}, true);
        QVERIFY(devices->start());
        window = make_demo_window(*devices);
        window->show();
        const QString first = devices->port_paths().at(0);
        const QString second = devices->port_paths().at(1);
        QCOMPARE(parts().port_combo()->port_info(first).serial_number, QStringLiteral("SIM0001"));
        QCOMPARE(parts().port_combo()->port_info(second).serial_number, QStringLiteral("SIM0002"));

        QTemporaryDir dir;
        QVERIFY(connected_with_image_chosen(dir));
        QSignalSpy finished(parts().ota_tab(), &OTATab::ota_finished);
        parts().upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        QVERIFY(finished.at(0).at(0).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!parts().link_open(), WATCHDOG_WAIT_MS);

        // Installing: not listed, and its old port is gone for good.
        parts().refresh_btn()->click();
        QCOMPARE(combo_items(*parts().port_combo()).mid(0, 1), QStringList{second});
        auto *reconnect = window->findChild<QPushButton *>(QStringLiteral("status_action_btn"));
        QVERIFY(reconnect && reconnect->isVisible());
        reconnect->click();
        QTRY_VERIFY_WITH_TIMEOUT(WindowRig::looks_connected(*window), BACK_FROM_REBOOT_MS);
        const QString moved = devices->port_paths().at(0);
        QVERIFY(moved != first);
        QCOMPARE(parts().port_combo()->current_port(), moved);
        QCOMPARE(parts().connection_status_label()->text(), QStringLiteral("Running 1.3.0, as uploaded"));
        QCOMPARE(parts().current_version_label()->text(), QStringLiteral("1.3.0"));
        // Its settings came along; the other station never moved.
        QCOMPARE(form()->ip_edit->text(), QStringLiteral("192.168.10.50"));
        QCOMPARE(devices->port_paths().at(1), second);
        QCOMPARE(closer->titles(), QStringList());
    }

    // setup-zelvo-demo --ser2net ended by a signal: its ser2net goes, and so does the scratch
    // folder of ser2net's configuration, which a demo ended by the signal itself left behind.
    void program_endedBySignal_leavesNothingBehind_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("Ctrl-C") << SIGINT;
        QTest::newRow("a service manager's stop") << SIGTERM;
        QTest::newRow("a closed terminal's hang-up") << SIGHUP;
        QTest::newRow("standard output closed from the start, then a stop") << -SIGTERM;
    }
    void program_endedBySignal_leavesNothingBehind()
    {
        QFETCH(int, signal_number);
        if (!DemoSer2net::installed())
            QSKIP("ser2net is not installed");
        // Negative: its standard output a pipe nobody reads from, so that every line it writes
        // meets EPIPE (and SIGPIPE).
        const bool output_closed = signal_number < 0;
        signal_number = std::abs(signal_number);
        int closed_pipe[2] = {-1, -1};
        QVERIFY(::pipe(closed_pipe) == 0);
        ::close(closed_pipe[0]);
        const auto close_pipe = qScopeGuard([&] { ::close(closed_pipe[1]); });
        QTemporaryDir scratch;
        QProcess demo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", scratch.path());
        environment.insert("XDG_RUNTIME_DIR", scratch.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        demo.setProcessEnvironment(environment);
        const int write_end = closed_pipe[1];
        if (output_closed)
            demo.setChildProcessModifier([write_end] { ::dup2(write_end, STDOUT_FILENO); });
        demo.start(SETUP_ZELVO_DEMO_BIN, {"--ser2net", "--reset-on-update"});
        QVERIFY(demo.waitForStarted());
        QByteArray out;
        if (!output_closed)
            QTRY_VERIFY_WITH_TIMEOUT((out += demo.readAllStandardOutput()).contains("ser2net serves"), 20000);
        QStringList made;
        QTRY_VERIFY_WITH_TIMEOUT(
            (made = QDir(scratch.path()).entryList({"setup-zelvo-demo-*"}, QDir::Dirs)).size() == 1, 20000);
        const QString pid_path = QDir(scratch.filePath(made.first())).filePath("ser2net.pid");
        qint64 ser2net_pid = 0;
        QTRY_VERIFY((ser2net_pid = file_text(pid_path).trimmed().toLongLong()) > 0);

        ::kill(pid_t(demo.processId()), signal_number);
        QVERIFY(demo.waitForFinished(10000));
        QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(demo.exitCode(), 128 + signal_number);
        QCOMPARE(QDir(scratch.path()).entryList({"setup-zelvo-demo-*"}, QDir::Dirs), QStringList());
        QTRY_VERIFY(!runs_ser2net(ser2net_pid));
    }

    // With --ser2net each station is also listed by its two URLs, after the stations and before the
    // system's ports, and the window connects through them as through the stations' own ports.
    void ser2net_listsEachStationsUrlsAndConnectsThroughThem()
    {
        window.reset();
        ser2net = std::make_unique<DemoSer2net>(devices->port_paths());
        if (!DemoSer2net::installed() || !ser2net->start())
            QSKIP(qPrintable(DemoSer2net::installed() ? ser2net->error() : QStringLiteral("ser2net is not installed")));
        const QList<PortInfo> urls = ser2net->ports();
        window = make_demo_window(*devices, urls);
        window->show();
        QCOMPARE(urls.size(), 2 * DEVICE_COUNT);
        QStringList names;
        for (const PortInfo &url : urls)
            names.append(url.name);
        QCOMPARE(combo_items(*parts().port_combo()), devices->port_paths() + names + system_port_names());
        QVERIFY(names.at(0).startsWith(QLatin1String("tcp://127.0.0.1:")));
        QVERIFY(names.at(1).startsWith(QLatin1String("rfc2217://127.0.0.1:")));
        QCOMPARE(urls.at(0).description, QStringLiteral("Simulated StationZelvo through ser2net, raw TCP"));
        QCOMPARE(urls.at(1).description, QStringLiteral("Simulated StationZelvo through ser2net, RFC 2217"));
        const QStringList lines = ser2net->console_lines();
        QCOMPARE(lines.size(), DEVICE_COUNT);
        QCOMPARE(lines.at(1),
                 "ser2net serves " + devices->port_paths().at(1) + " on " + names.at(2) + " and " + names.at(3));

        // The second station through raw TCP, then the first through RFC 2217.
        parts().port_combo()->setCurrentIndex(DEVICE_COUNT + 2);
        parts().connect_btn()->click();
        QVERIFY2(WindowRig::looks_connected(*window), qPrintable(WindowRig::state_mismatch(*window)));
        QCOMPARE(form()->mqtt_client_edit->text(), QStringLiteral("station-zelvo-2"));
        parts().connect_btn()->click();
        parts().port_combo()->setCurrentIndex(DEVICE_COUNT + 1);
        parts().connect_btn()->click();
        QVERIFY2(WindowRig::looks_connected(*window), qPrintable(WindowRig::state_mismatch(*window)));
        QCOMPARE(form()->mqtt_client_edit->text(), QStringLiteral("station-zelvo-1"));
        parts().connect_btn()->click();
        QCOMPARE(closer->titles(), QStringList());
    }

private:
    // The demo's window, its widgets found by name.
    WindowParts parts() const { return WindowParts(*window); }
    StationZelvoWidget *form() const { return parts().form(); }

    // Connects to the current station and chooses the 1.3.0 image, written into `dir`; false when
    // either did not happen.
    bool connected_with_image_chosen(const QTemporaryDir &dir)
    {
        parts().connect_btn()->click();
        return dir.isValid() && WindowRig::looks_connected(*window)
               && WindowRig::choose_image(*window, dir.filePath(QStringLiteral("stationzelvo-1.3.0.bin")),
                                          image_1_3_0());
    }

    // Presses Connect until the current station answers, as a user would while it reboots.
    bool connects_within(int timeout_ms)
    {
        return WindowRig::wait_until(
            [this] {
                if (!parts().link_open())
                    parts().connect_btn()->click();
                return WindowRig::looks_connected(*window);
            },
            timeout_ms);
    }

    std::unique_ptr<DemoDevices> devices;
    // Made after the devices and gone before them, after the window, as in the program.
    std::unique_ptr<DemoSer2net> ser2net;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalCloser> closer;
};

QTEST_MAIN(TestDemo)
#include "test_demo.moc"
