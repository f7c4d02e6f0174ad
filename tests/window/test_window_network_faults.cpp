// The window on a station behind the test's own ser2net while the network between them fails for
// real: nftables rules on the loopback for that ser2net's ports alone (LoopbackFaults). Each row
// ends with the window settled and consistent with its link, and no failure taken for a success.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "device_frames.h"
#include "devices/station_zelvo.h"
#include "loopback_faults.h"
#include "network_port.h"
#include "ota_manager.h"
#include "ota_tab.h"
#include "port_url.h"
#include "reconnect_watch.h"
#include "ser2net_rig.h"
#include "widgets/progress_button.h"
#include "window_rig.h"

namespace df = device_frames;

namespace {

constexpr int CONNECT_WAIT_MS = 10000;
constexpr int UPLOAD_WAIT_MS = 60000;
// After a partition heals, ser2net holds the cut connection until its end comes through, and turns
// new clients away meanwhile: the watch dials again every 2 s until it is free.
constexpr int HEALED_WAIT_MS = 45000;
// Five chunks: the partition comes at the second.
constexpr int IMAGE_SIZE = 5000;

qint64 now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool is_frame(const Request &request, quint8 cmd)
{
    return request.kind == Request::Frame && request.cmd == cmd;
}

// What a fault made from the device's hook did: whether nft made it, and when.
struct Trigger
{
    std::atomic<bool> fired{false};
    std::atomic<bool> made{false};
    std::atomic<qint64> at_ms{0};
};

// A station behind the test's own ser2net, both accepters under one set of faults.
struct FaultyStation
{
    WindowRig rig;
    std::unique_ptr<Ser2netRig> ser2net;
    // Shared with the device's hook, which makes faults from the device's thread.
    std::shared_ptr<LoopbackFaults> faults;
    QString url;

    // Empty, or why the station cannot be served with faults here.
    QString start(const QString &scheme)
    {
        const QString unavailable = LoopbackFaults::unavailable();
        if (!unavailable.isEmpty())
            return unavailable;
        if (!rig.start())
            return QStringLiteral("the simulated device did not start");
        ser2net = std::make_unique<Ser2netRig>(rig.device.port_path());
        if (!ser2net->start())
            return ser2net->error();
        faults = std::make_shared<LoopbackFaults>(ser2net->ports());
        url = scheme == QLatin1String("tcp") ? ser2net->tcp_url() : ser2net->rfc2217_url();
        rig.enable_logging()->setChecked(true);
        return WindowRig::name_other_port(rig.window, url) ? QString()
                                                           : QStringLiteral("the Other port dialog did not show");
    }

    bool connect()
    {
        rig.connect_btn()->click();
        return QTest::qWaitFor([&] { return rig.looks_connected(); }, CONNECT_WAIT_MS);
    }

    // Makes the fault on the device's thread as the n-th request that `matches` arrives (from 1),
    // before the device answers it: the answer already meets the fault.
    std::shared_ptr<Trigger> fault_at(const std::function<bool(const Request &)> &matches, int nth,
                                      const std::function<bool(LoopbackFaults &)> &make)
    {
        auto trigger = std::make_shared<Trigger>();
        auto seen = std::make_shared<int>(0);
        std::shared_ptr<LoopbackFaults> shared = faults;
        rig.device.set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            if (!trigger->fired && matches(request) && ++*seen == nth) {
                trigger->at_ms = now_ms();
                trigger->made = make(*shared);
                trigger->fired = true;
            }
            return model();
        });
        return trigger;
    }

    QString status() const { return rig.connection_status_label()->text(); }
    QString lost_text() const
    {
        return QStringLiteral("lost the connection to 127.0.0.1:%1").arg(PortUrl::parse(url)->port);
    }
};

void add_scheme_rows()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("tcp://") << "tcp";
    QTest::newRow("rfc2217://") << "rfc2217";
}

int count_of(const QList<int> &codes, int code)
{
    return int(std::count(codes.begin(), codes.end(), code));
}

} // namespace

class TestWindowNetworkFaults : public QObject
{
    Q_OBJECT

private slots:
    // Nothing reaches ser2net: the connect gives up within its limit with the time-out's advice,
    // the window stays Disconnected and the station heard nothing.
    void partitionDuringConnect_timesOutNothingHalfDone_data() { add_scheme_rows(); }
    void partitionDuringConnect_timesOutNothingHalfDone()
    {
        QFETCH(QString, scheme);
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(scheme));
        QVERIFY2(station.faults->partition(), qPrintable(station.faults->error()));

        QElapsedTimer clock;
        clock.start();
        station.rig.connect_btn()->click();
        const qint64 took = clock.elapsed();
        QCOMPARE(station.status(), QStringLiteral("No connection to 127.0.0.1:%1 within 5 s: is the host up, and the "
                                                  "tunnel or VPN to it?")
                                       .arg(PortUrl::parse(station.url)->port));
        // The connect's own limit, and not much more: the window was blocked that long.
        QVERIFY2(took >= NetworkPort::CONNECT_TIMEOUT_MS - 100 && took < NetworkPort::CONNECT_TIMEOUT_MS + 3000,
                 qPrintable(QString::number(took)));
        QVERIFY(!station.rig.link_open());
        QCOMPARE(station.rig.state_mismatch(), QString());
        QVERIFY(station.rig.closer.seen.isEmpty());
        QVERIFY(station.rig.device.requests().isEmpty());
    }

    // Idle with the watchdog: its first ping after the partition goes unanswered and disconnects;
    // the status bar says the station stopped answering, with the watch to wait for it.
    void partitionWhileIdle_watchdogDisconnectsAtFirstPing_data() { add_scheme_rows(); }
    void partitionWhileIdle_watchdogDisconnectsAtFirstPing()
    {
        QFETCH(QString, scheme);
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(scheme));
        QVERIFY2(station.connect(), qPrintable(station.rig.state_mismatch()));
        // As the watchdog's first ping reaches the station: its answer is the first thing lost.
        const auto trigger =
            station.fault_at([](const Request &r) { return r.kind == Request::Text && r.command == "ping?"; }, 1,
                             [](LoopbackFaults &faults) { return faults.partition(); });
        QTRY_VERIFY_WITH_TIMEOUT(trigger->fired, 5000);
        QVERIFY(trigger->made);
        const int pings_before = station.rig.debug_text().count(QStringLiteral("ping?"));

        QTRY_VERIFY_WITH_TIMEOUT(!station.rig.link_open(), WindowRig::SETTLE_WAIT_MS);
        QCOMPARE(station.status(), QStringLiteral("Device stopped answering"));
        QVERIFY(station.rig.window.findChild<QPushButton *>(QStringLiteral("status_action_btn"))->isVisible());
        // That ping was the one that went unanswered: none after it.
        QCOMPARE(pings_before, 1);
        QCOMPARE(station.rig.debug_text().count(QStringLiteral("ping?")), pings_before);
        QCOMPARE(station.rig.state_mismatch(), QString());
        QVERIFY(station.rig.closer.seen.isEmpty());
    }

    // An upload cut off before VERIFY fails at that chunk within its time-out, sends neither
    // VERIFY nor APPLY, and gives the window back. Healed, "Reconnect when back" reaches the
    // station again and a new upload succeeds.
    void partitionDuringUpload_failsAtChunk_thenHealedReconnectUploads_data() { add_scheme_rows(); }
    void partitionDuringUpload_failsAtChunk_thenHealedReconnectUploads()
    {
        QFETCH(QString, scheme);
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(scheme));
        WindowRig &rig = station.rig;
        rig.device.set_reboot_silence_ms(300);
        QVERIFY2(station.connect(), qPrintable(rig.state_mismatch()));
        QTemporaryDir dir;
        const QByteArray first = WindowRig::pattern_image(IMAGE_SIZE, 1);
        QVERIFY(rig.choose_image(dir.filePath(QStringLiteral("first.bin")), first));
        const auto trigger = station.fault_at([](const Request &r) { return is_frame(r, df::CMD_CHUNK); }, 2,
                                              [](LoopbackFaults &faults) { return faults.partition(); });
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        QVERIFY(finished.isValid());
        rig.device.clear_requests();
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        const qint64 failed_at = now_ms();
        QVERIFY(trigger->made);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // The chunk's own time-out, not the whole upload's.
        QVERIFY2(failed_at - trigger->at_ms < qint64(OTAManager::CHUNK_TIMEOUT * 1000) + 2000,
                 qPrintable(QString::number(failed_at - trigger->at_ms)));
        QVERIFY2(rig.ota_logs()->toPlainText().contains(QStringLiteral("ERROR: CHUNK failed at offset 1024")),
                 qPrintable(rig.ota_logs()->toPlainText()));
        const QList<int> codes = frame_codes(rig.device);
        QCOMPARE(count_of(codes, df::CMD_VERIFY), 0);
        QCOMPARE(count_of(codes, df::CMD_APPLY), 0);
        QVERIFY(!rig.device.applied());
        // The window unlocks; its watchdog then finds the station silent and disconnects.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WindowRig::SETTLE_WAIT_MS);
        QCOMPARE(rig.state_mismatch(), QString());
        QCOMPARE(station.status(), QStringLiteral("Device stopped answering"));

        rig.device.set_hook({});
        QVERIFY(station.faults->heal());
        auto *action = rig.window.findChild<QPushButton *>(QStringLiteral("status_action_btn"));
        QVERIFY(action && action->isVisible());
        action->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.looks_connected(), HEALED_WAIT_MS);
        QCOMPARE(station.status(), QStringLiteral("Connected to %1: StationZelvo, firmware 1.2.3").arg(station.url));

        const QByteArray second = WindowRig::pattern_image(IMAGE_SIZE, 2);
        QVERIFY(rig.choose_image(dir.filePath(QStringLiteral("second.bin")), second));
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, UPLOAD_WAIT_MS);
        QCOMPARE(finished.at(1).at(0).toBool(), true);
        QVERIFY(rig.device.applied());
        QCOMPARE(rig.device.received_image(), second);
    }

    // ser2net's host forgets the connection in the middle of a save: the save fails with the
    // network's text, and what was not sent is not saved.
    void resetDuringSave_failsWithTheNetworksText_data() { add_scheme_rows(); }
    void resetDuringSave_failsWithTheNetworksText()
    {
        QFETCH(QString, scheme);
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(scheme));
        WindowRig &rig = station.rig;
        QVERIFY2(station.connect(), qPrintable(rig.state_mismatch()));
        const auto trigger = station.fault_at(
            [](const Request &r) { return r.kind == Request::Text && r.command.startsWith("mqtt_client="); }, 1,
            [](LoopbackFaults &faults) { return faults.reset(); });
        rig.device.clear_requests();
        rig.form()->mqtt_client_edit->setText(QStringLiteral("cut_off"));
        rig.form()->save_btn->click();
        QVERIFY(trigger->made);

        QVERIFY(!rig.closer.seen.isEmpty());
        const QString box = rig.closer.seen.first().text;
        // The network's text as the save met it; a watchdog ping between two settings may have met
        // the reset first and closed the link, and the save then ends at its next step.
        QVERIFY2(box == QStringLiteral("Failed to save configuration:\n") + station.lost_text()
                     || box.startsWith(QStringLiteral("Failed to save configuration:\nNot connected")),
                 qPrintable(box));
        QVERIFY(!rig.device.commands().contains(QStringLiteral("save")));
        QCOMPARE(rig.device.saved_config(QStringLiteral("mqtt_client")), QStringLiteral("antenna_box"));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WindowRig::SETTLE_WAIT_MS);
        QTRY_COMPARE(rig.state_mismatch(), QString());
        QVERIFY2(station.status().startsWith(QStringLiteral("Device stopped answering")), qPrintable(station.status()));
    }

    // One packet in ten lost either way during an upload through tcp://: TCP resends them, so it
    // completes, or it fails as any upload fails; the station never takes another image.
    void lossDuringUpload_completesOrFailsCleanly()
    {
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(QStringLiteral("tcp")));
        WindowRig &rig = station.rig;
        rig.device.set_reboot_silence_ms(300);
        QVERIFY2(station.connect(), qPrintable(rig.state_mismatch()));
        QTemporaryDir dir;
        const QByteArray image = WindowRig::pattern_image(16 * 1024, 5);
        QVERIFY(rig.choose_image(dir.filePath(QStringLiteral("lossy.bin")), image));
        const auto trigger = station.fault_at([](const Request &r) { return is_frame(r, df::CMD_INIT); }, 1,
                                              [](LoopbackFaults &faults) { return faults.lose(10); });
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        QVERIFY(finished.isValid());
        QElapsedTimer clock;
        clock.start();
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        QVERIFY(trigger->made);
        const bool success = finished.at(0).at(0).toBool();
        qInfo("one packet in ten lost: the upload %s after %.2f s for %d bytes", success ? "succeeded" : "failed",
              double(clock.elapsed()) / 1000, int(image.size()));
        QVERIFY(station.faults->heal());
        // A success is the station's own check of the whole image; no failure is told as one.
        QCOMPARE(success, rig.device.applied());
        if (rig.device.applied())
            QCOMPARE(rig.device.received_image(), image);
        QTRY_VERIFY(!rig.window.ota_in_progress());
        QTRY_VERIFY_WITH_TIMEOUT(rig.state_mismatch().isEmpty(), WindowRig::SETTLE_WAIT_MS);
    }

    // ser2net gone in the middle of an upload (its process killed): the upload's failure path,
    // then the watchdog's disconnect, as for a station unplugged.
    void peerClosedDuringUpload_failsThenDisconnects()
    {
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(QStringLiteral("rfc2217")));
        WindowRig &rig = station.rig;
        QVERIFY2(station.connect(), qPrintable(rig.state_mismatch()));
        QTemporaryDir dir;
        QVERIFY(rig.choose_image(dir.filePath(QStringLiteral("fw.bin")), WindowRig::pattern_image(IMAGE_SIZE, 7)));
        const qint64 pid = station.ser2net->pid();
        auto seen = std::make_shared<int>(0);
        rig.device.set_hook([pid, seen](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            if (is_frame(request, df::CMD_CHUNK) && ++*seen == 2)
                ::kill(pid_t(pid), SIGKILL);
            return model();
        });
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        QVERIFY(finished.isValid());
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!rig.device.applied());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WindowRig::SETTLE_WAIT_MS);
        QTRY_COMPARE(rig.state_mismatch(), QString());
        QVERIFY2(station.status().startsWith(QStringLiteral("Device stopped answering")), qPrintable(station.status()));
    }
};

QTEST_MAIN(TestWindowNetworkFaults)
#include "test_window_network_faults.moc"
