#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "cli_rig.h"
#include "device_frames.h"
#include "exit_status.h"
#include "loopback_faults.h"
#include "network_port.h"
#include "ota_manager.h"
#include "ser2net_rig.h"

namespace df = device_frames;

namespace {

qint64 now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool is_frame(const Request &request, quint8 cmd)
{
    return request.kind == Request::Frame && request.cmd == cmd;
}

bool is_command(const Request &request, const char *command)
{
    return request.kind == Request::Text && request.command == command;
}

// A station behind the test's own ser2net, both accepters under one set of faults.
struct FaultyStation
{
    CliRig rig;
    std::unique_ptr<Ser2netRig> ser2net;
    // Shared with the device's hook, which makes the faults from the device's thread.
    std::shared_ptr<LoopbackFaults> faults;
    QString url;

    // Empty, or why the station cannot be served with faults here.
    QString start(const QString &scheme)
    {
        const QString unavailable = LoopbackFaults::unavailable();
        if (!unavailable.isEmpty())
            return unavailable;
        ser2net = std::make_unique<Ser2netRig>(rig.port());
        if (!ser2net->start())
            return ser2net->error();
        faults = std::make_shared<LoopbackFaults>(ser2net->ports());
        url = scheme == QLatin1String("tcp") ? ser2net->tcp_url() : ser2net->rfc2217_url();
        return {};
    }

    QString lost_line() const
    {
        return url + QStringLiteral(": error: lost the connection to 127.0.0.1:%1").arg(PortUrl::parse(url)->port);
    }
};

// What a fault made from the device's hook did: when, and whether nft made it.
struct Trigger
{
    std::atomic<qint64> at_ms{0};
    std::atomic<bool> made{false};
    std::atomic<bool> fired{false};
};

// Makes the fault on the device's thread as the n-th request that `matches` arrives (from 1),
// before the device answers it: the answer already meets the fault.
std::shared_ptr<Trigger> fault_at(FaultyStation &station, const std::function<bool(const Request &)> &matches, int nth,
                                  const std::function<bool(LoopbackFaults &)> &make)
{
    auto trigger = std::make_shared<Trigger>();
    auto seen = std::make_shared<int>(0);
    std::shared_ptr<LoopbackFaults> faults = station.faults;
    station.rig.device().set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        if (!trigger->fired && matches(request) && ++*seen == nth) {
            trigger->at_ms = now_ms();
            trigger->made = make(*faults);
            trigger->fired = true;
        }
        return model();
    });
    return trigger;
}

void add_scheme_rows()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("tcp") << "tcp";
    QTest::newRow("rfc2217") << "rfc2217";
}

// The codes of the update frames the device read before the n-th INIT (from 1), or all of them.
QList<int> frames_before_init(const SimulatedDevice &device, int nth)
{
    QList<int> codes;
    int inits = 0;
    for (const int code : frame_codes(device)) {
        if (code == df::CMD_INIT && ++inits == nth)
            break;
        codes.append(code);
    }
    return codes;
}

// The names of the nftables tables there are now, one "table FAMILY NAME" line each.
QString nft_tables()
{
    QProcess nft;
    nft.start(QStandardPaths::findExecutable(QStringLiteral("nft"), {QStringLiteral("/usr/sbin")}),
              {QStringLiteral("list"), QStringLiteral("tables")});
    return nft.waitForFinished(10000) ? QString::fromLocal8Bit(nft.readAllStandardOutput()) : QString();
}

} // namespace

// zelvo-cli on a station behind the test's own ser2net while the network between them fails for
// real: nftables rules on the loopback for that ser2net's ports alone.
class TestCliNetworkFaults : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    QString image_file(const QString &name, const QByteArray &image)
    {
        const QString path = dir.filePath(name);
        return write_file(path, image) ? path : QString();
    }

private slots:
    // The rig the rows rest on: a fault reaches its own ports and no other, heals, and leaves no
    // table behind.
    void faults_touchOnlyTheirOwnPortsAndLeaveNoTable()
    {
        LOOPBACK_FAULTS_OR_SKIP();
        QTcpServer faulty;
        QTcpServer other;
        QVERIFY(faulty.listen(QHostAddress::LocalHost, 0));
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        const auto connects = [](const QTcpServer &server) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
            return socket.waitForConnected(500);
        };
        QString table;
        {
            LoopbackFaults faults({faulty.serverPort()});
            table = faults.table();
            QVERIFY2(faults.partition(), qPrintable(faults.error()));
            QVERIFY(nft_tables().contains(table));
            QVERIFY(!connects(faulty));
            QVERIFY(connects(other));
            QVERIFY2(faults.reset(), qPrintable(faults.error()));
            QTcpSocket reset;
            reset.connectToHost(QHostAddress::LocalHost, faulty.serverPort());
            QVERIFY(!reset.waitForConnected(500));
            QCOMPARE(reset.error(), QAbstractSocket::ConnectionRefusedError);
            QVERIFY(connects(other));
            QVERIFY(faults.heal());
            QCOMPARE(faults.fault(), LoopbackFaults::Fault::None);
            QVERIFY(connects(faulty));
            QVERIFY(!nft_tables().contains(table));
            QVERIFY(faults.partition());
        }
        // Gone with the object, fault and all.
        QVERIFY(!nft_tables().contains(table));
        QVERIFY(connects(faulty));
    }

    // No connection can be made: the connect's own limit, one line, not a byte for the device.
    void partitionDuringConnect_timesOutWithNothingSent_data() { add_scheme_rows(); }
    void partitionDuringConnect_timesOutWithNothingSent()
    {
        QFETCH(QString, scheme);
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(scheme));
        QVERIFY2(station.faults->partition(), qPrintable(station.faults->error()));

        QElapsedTimer clock;
        clock.start();
        const int status = station.rig.run({"info", "-p", station.url});
        const qint64 elapsed = clock.elapsed();
        qInfo("info through a partition: %lld ms", elapsed);
        QCOMPARE(status, exit_status::NO_LINK);
        QCOMPARE(station.rig.err_lines(), QStringList{station.url + ": error: no connection within 5 s"});
        QVERIFY(station.rig.out().isEmpty());
        QVERIFY(elapsed >= NetworkPort::CONNECT_TIMEOUT_MS);
        QVERIFY2(elapsed < NetworkPort::CONNECT_TIMEOUT_MS + 1500, qPrintable(QString::number(elapsed)));
        QVERIFY(station.faults->heal());
        QCOMPARE(station.rig.requests_seen(), 0);
    }

    // Connected and idle when the network goes: the pings from then on are counted unanswered,
    // the first of them included, and none reaches the device.
    void partitionWhileIdle_pingsFromThenOnUnanswered_data() { add_scheme_rows(); }
    void partitionWhileIdle_pingsFromThenOnUnanswered()
    {
        QFETCH(QString, scheme);
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(scheme));
        const auto trigger = fault_at(
            station, [](const Request &r) { return is_command(r, "ping?"); }, 3,
            [](LoopbackFaults &faults) { return faults.partition(); });

        QCOMPARE(station.rig.run({"ping", "-p", station.url, "-c", "4"}), exit_status::FAILED);
        QVERIFY(trigger->made);
        QVERIFY2(station.rig.out().startsWith("4 pings, 2 answered: min "), qPrintable(station.rig.out()));
        QCOMPARE(station.rig.err_lines(), QStringList{station.url + ": error: 2 of 4 pings unanswered"});
        // The third reached the device before its answer was cut off; the fourth never did.
        QCOMPARE(int(station.rig.device().commands().count("ping?")), 3);
    }

    // The network goes in the middle of the image: that chunk's wait ends the upload, VERIFY and
    // APPLY are never sent. Once it is back, the station is reached again and takes the image.
    void partitionDuringUpload_failsAtThatChunk_thenHealedUploadSucceeds_data() { add_scheme_rows(); }
    void partitionDuringUpload_failsAtThatChunk_thenHealedUploadSucceeds()
    {
        QFETCH(QString, scheme);
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(scheme));
        const QByteArray image = image_with_version(5000, 2, 1, 0);
        const QString path = image_file("five-chunks-" + scheme + ".bin", image);
        QVERIFY(!path.isEmpty());
        const auto trigger = fault_at(
            station, [](const Request &r) { return is_frame(r, df::CMD_CHUNK); }, 3,
            [](LoopbackFaults &faults) { return faults.partition(); });

        const int status = station.rig.run({"flash", "-p", station.url, path, "--fast"});
        const qint64 after_fault = now_ms() - trigger->at_ms;
        qInfo("the run ended %lld ms after the partition", after_fault);
        QVERIFY(trigger->made);
        QCOMPARE(status, exit_status::FAILED);
        QCOMPARE(station.rig.err_lines().last(), station.url + ": error: upload failed: CHUNK failed at offset 2048");
        // The chunk's own time-out, counted from its write a moment before the device read it, then
        // the close (an RFC 2217 close waits up to 1 s for ser2net's answer), with room for a
        // loaded machine.
        const qint64 chunk_timeout_ms = qint64(OTAManager::CHUNK_TIMEOUT * 1000);
        QVERIFY2(after_fault >= chunk_timeout_ms - 100 && after_fault < chunk_timeout_ms + 2000,
                 qPrintable(QString::number(after_fault)));
        const QList<int> cut_off{df::CMD_INIT, df::CMD_CHUNK, df::CMD_CHUNK, df::CMD_CHUNK};
        QCOMPARE(frame_codes(station.rig.device()), cut_off);

        QVERIFY2(station.faults->heal(), qPrintable(station.faults->error()));
        // ser2net still holds the cut connection until the network carries its end, and turns
        // a new client away meanwhile, with its notice; nothing else may be met on the way.
        const QString busy = station.url + ": error: another client is using this ser2net port";
        QElapsedTimer clock;
        clock.start();
        int looks = 0;
        bool reached = false;
        while (!reached && clock.elapsed() < 20000) {
            ++looks;
            reached = station.rig.run({"info", "-p", station.url}) == exit_status::OK;
            if (!reached) {
                QCOMPARE(station.rig.err_lines().last(), busy);
                QTest::qWait(100);
            }
        }
        qInfo("reached again %lld ms after healing, at look %d", clock.elapsed(), looks);
        QVERIFY(reached);

        QCOMPARE(station.rig.run({"flash", "-p", station.url, path, "--fast"}), exit_status::OK);
        QCOMPARE(station.rig.device().received_image(), image);
        QTRY_VERIFY(station.rig.device().applied());
        // Nothing of the cut upload arrived late and passed for more of it.
        QCOMPARE(frames_before_init(station.rig.device(), 2), cut_off);
    }

    // ser2net's end is reset as a setting or the save goes out: the network's line, exit 3, and
    // what the device holds is what reached it.
    void resetDuringSet_isTheLostConnection_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("at");
        for (const char *scheme : {"tcp", "rfc2217"}) {
            QTest::addRow("between settings, %s", scheme) << scheme << "transport=TCP";
            QTest::addRow("at the save, %s", scheme) << scheme << "save";
        }
    }
    void resetDuringSet_isTheLostConnection()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, at);
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(scheme));
        const QByteArray command = at.toLatin1();
        const auto trigger = fault_at(
            station, [command](const Request &r) { return is_command(r, command.constData()); }, 1,
            [](LoopbackFaults &faults) { return faults.reset(); });

        const int status = station.rig.run({"set", "-p", station.url, "mode=MQTT", "transport=TCP", "dhcp=off"});
        QVERIFY(trigger->made);
        QCOMPARE(status, exit_status::NO_LINK);
        // The network's line, and how far the settings came: the device may run some unsaved.
        const QStringList errors = station.rig.err_lines();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(station.lost_line() + QStringLiteral(" while ")),
                 qPrintable(errors.first()));
        if (at == QLatin1String("save"))
            QVERIFY2(errors.first().endsWith(QStringLiteral(": the device took mode, transport, dhcp, and may have "
                                                            "saved them"))
                         || errors.first().endsWith(QStringLiteral(": mode, transport, dhcp written and saved, not "
                                                                   "verified")),
                     qPrintable(errors.first()));
        else
            QVERIFY2(errors.first().contains(QStringLiteral(": the device took mode"))
                         && errors.first().endsWith(QStringLiteral("; nothing was saved")),
                     qPrintable(errors.first()));
        QVERIFY2(station.rig.out().isEmpty(), qPrintable(station.rig.out()));
        SimulatedDevice &device = station.rig.device();
        // Nothing after the reset reached the device.
        QCOMPARE(device.commands().last(), at);
        const bool saved = at == QLatin1String("save");
        QCOMPARE(device.saved_config("mode"), saved ? QStringLiteral("MQTT") : QStringLiteral("MOAS"));
        QCOMPARE(device.config("dhcp"), saved ? QStringLiteral("off") : QStringLiteral("on"));
    }

    // The network goes as a setting goes out: its answer never comes. No refusal is claimed, the
    // device may hold it, nothing after it is sent and nothing was saved.
    void partitionDuringSet_isNoAnswer_neverARefusal_data() { add_scheme_rows(); }
    void partitionDuringSet_isNoAnswer_neverARefusal()
    {
        QFETCH(QString, scheme);
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(scheme));
        const auto trigger = fault_at(
            station, [](const Request &r) { return is_command(r, "transport=TCP"); }, 1,
            [](LoopbackFaults &faults) { return faults.partition(); });

        const int status = station.rig.run({"set", "-p", station.url, "mode=MQTT", "transport=TCP", "dhcp=off"});
        QVERIFY(trigger->made);
        QCOMPARE(status, exit_status::FAILED);
        QCOMPARE(station.rig.err_lines(),
                 QStringList{station.url
                             + ": error: no answer to transport=TCP: the device may have taken it; nothing was saved"});
        QCOMPARE(station.rig.device().commands().last(), QStringLiteral("transport=TCP"));
        QCOMPARE(station.rig.device().saved_config("mode"), QStringLiteral("MOAS"));
    }

    // One packet in ten lost either way during an upload: TCP's retransmissions carry it through,
    // or it fails as any upload fails; the device never installs an image other than the one sent.
    void lossDuringUpload_completesOrFailsCleanly_data() { add_scheme_rows(); }
    void lossDuringUpload_completesOrFailsCleanly()
    {
        QFETCH(QString, scheme);
        FaultyStation station;
        LOOPBACK_FAULTS_SKIP(station.start(scheme));
        const QByteArray image = image_with_version(16 * 1024, 2, 1, 0);
        const QString path = image_file("lossy-" + scheme + ".bin", image);
        QVERIFY(!path.isEmpty());
        const auto trigger = fault_at(
            station, [](const Request &r) { return is_frame(r, df::CMD_INIT); }, 1,
            [](LoopbackFaults &faults) { return faults.lose(10); });

        const int status = station.rig.run({"flash", "-p", station.url, path, "--fast", "--json"});
        QVERIFY(trigger->made);
        const QJsonObject device_report = station.rig.json()["devices"].toArray().first().toObject();
        const QJsonObject upload = device_report["data"].toObject();
        qInfo("%s with one packet in ten lost: exit %d, the upload %.2f s for %lld bytes", qPrintable(scheme), status,
              upload["seconds"].toDouble(), qint64(upload["bytes"].toDouble()));
        SimulatedDevice &device = station.rig.device();
        if (device.applied())
            QCOMPARE(device.received_image(), image);
        if (status == exit_status::OK) {
            QCOMPARE(device.received_image(), image);
            QTRY_VERIFY(device.applied());
            QCOMPARE(upload["applied"].toBool(), true);
        } else {
            QVERIFY2(status == exit_status::FAILED || status == exit_status::NO_LINK, qPrintable(station.rig.err()));
            QVERIFY(!device_report["error"].toString().isEmpty());
            QVERIFY(!frame_codes(device).contains(df::CMD_APPLY));
        }
    }
};

QTEST_GUILESS_MAIN(TestCliNetworkFaults)
#include "test_cli_network_faults.moc"
