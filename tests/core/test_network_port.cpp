#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "config_manager.h"
#include "delayed_call.h"
#include "loopback_peer.h"
#include "network_port.h"
#include "ota_manager.h"
#include "reply.h"
#include "resident_size.h"
#include "ser2net_rig.h"
#include "serial_manager.h"
#include "silent_listener.h"
#include "simulated_device.h"
#include "telnet_session.h"

Q_DECLARE_METATYPE(NetworkFailure)

namespace {

// How an operation ended: as it should, with a NetworkError, or with another SerialError.
struct Outcome
{
    bool threw = false;
    bool network = false;
    NetworkFailure failure = NetworkFailure::Lost;
    QString text;
    QString detail;
};

Outcome outcome_of(const std::function<void()> &operation)
{
    Outcome outcome;
    try {
        operation();
    } catch (const NetworkError &e) {
        outcome.threw = true;
        outcome.network = true;
        outcome.failure = e.failure();
        outcome.text = e.text();
        outcome.detail = e.detail();
    } catch (const SerialError &e) {
        outcome.threw = true;
        outcome.text = e.text();
    }
    return outcome;
}

PortUrl url_of(const QString &text)
{
    const std::optional<PortUrl> url = PortUrl::parse(text);
    return url.value_or(PortUrl());
}

// Everything the device sends for one command, up to its answer's line end.
QByteArray exchange(NetworkPort &port, const QByteArray &command)
{
    port.write("#" + command + ";\n");
    port.flush();
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (!answer.endsWith("\r\n") && clock.elapsed() < 3000) {
        if (port.wait_readable(100))
            answer += port.read(port.bytes_waiting());
    }
    return answer;
}

QByteArray exchange(SerialManager &link, const QByteArray &command)
{
    link.write("#" + command + ";\n");
    link.flush();
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (!answer.endsWith("\r\n") && clock.elapsed() < 3000) {
        const qint64 waiting = link.bytes_waiting();
        if (waiting > 0)
            answer += link.read(waiting);
        else
            QThread::msleep(1);
    }
    return answer;
}

// One update-protocol exchange: the request frame out, one response frame back.
std::optional<OTAResponse> frame_exchange(NetworkPort &port, quint8 cmd, const QByteArray &payload)
{
    port.write(OTAManager::_build_message(cmd, payload));
    port.flush();
    QByteArray buffer;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) {
        if (port.wait_readable(100))
            buffer += port.read(port.bytes_waiting());
        if (auto response = OTAManager::_parse_response(buffer))
            return response;
    }
    return std::nullopt;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray le16(quint16 value)
{
    return QByteArray(1, char(value & 0xFF)) + QByteArray(1, char(value >> 8));
}

// A telnet server of the test's own on its own thread: accepts one client, sends `script`, then
// keeps what the client sends until it closes (or 10 s pass).
class ScriptedServer
{
public:
    explicit ScriptedServer(const QByteArray &script)
    {
        std::future<quint16> port = listening_.get_future();
        thread_.reset(QThread::create([this, script] {
            QTcpServer server;
            if (!server.listen(QHostAddress::LocalHost, 0)) {
                listening_.set_value(0);
                return;
            }
            listening_.set_value(server.serverPort());
            if (!server.waitForNewConnection(10000))
                return;
            std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
            client->write(script);
            client->waitForBytesWritten(2000);
            QElapsedTimer clock;
            clock.start();
            while (client->state() == QAbstractSocket::ConnectedState && clock.elapsed() < 10000) {
                if (client->waitForReadyRead(50)) {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    received_ += client->readAll();
                }
            }
        }));
        thread_->start();
        port_ = port.get();
    }
    ~ScriptedServer() { thread_->wait(); }

    quint16 port() const { return port_; }
    QByteArray received() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    std::promise<quint16> listening_;
    std::unique_ptr<QThread> thread_;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    QByteArray received_;
};

QByteArray com_port_reply(const QByteArray &body)
{
    return QByteArray::fromHex("fffa2c") + body + QByteArray::fromHex("fff0");
}

// Binary both ways and the COM-PORT option agreed, as ser2net does, and its confirmations of
// 115200 baud, 8 data bits, no parity and 1 stop bit.
const QByteArray AGREED = QByteArray::fromHex("fffd00fffb00fffd2c");
const QByteArray CONFIRMED_8N1 = com_port_reply(QByteArray::fromHex("650001c200")) + com_port_reply("\x66\x08")
                                 + com_port_reply("\x67\x01") + com_port_reply("\x68\x01");

// The flood's bytes: the alphabet over and over, no telnet byte among them, so that a byte out of
// place shows wherever it is.
QByteArray alphabet_flood()
{
    QByteArray flood(26 * 2520, '\0');
    for (qsizetype i = 0; i < flood.size(); ++i)
        flood[i] = char('a' + i % 26);
    return flood;
}

void add_scheme_rows()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("tcp") << "tcp";
    QTest::newRow("rfc2217") << "rfc2217";
}

} // namespace

// Starts the test's ser2net in front of `device_path`, or skips the test.
#define START_SER2NET(device_path)                                                                                     \
    do {                                                                                                               \
        ser2net = std::make_unique<Ser2netRig>(device_path);                                                           \
        if (!ser2net->start())                                                                                         \
            QSKIP(qPrintable(ser2net->error()));                                                                       \
    } while (false)

class TestNetworkPort : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void queries_answerAsOnThePseudoTerminal_data();
    void queries_answerAsOnThePseudoTerminal();
    void rfc2217_serverConfirms115200And8N1();
    void rfc2217_waitsTwoSecondsAtMostForConfirmations_data();
    void rfc2217_waitsTwoSecondsAtMostForConfirmations();
    void firmwareFrames_carry0xFFBothWays_data();
    void firmwareFrames_carry0xFFBothWays();
    void readForMoreThanComes_returnsWhatCameAfterOneSecond();
    void secondClient_isTurnedAwayAndFirstKeepsWorking_data();
    void secondClient_isTurnedAwayAndFirstKeepsWorking();
    void closeRightAfterWrite_deliversTheBytes_data();
    void closeRightAfterWrite_deliversTheBytes();
    void missingDevice_isDeviceOpenFailure_data();
    void missingDevice_isDeviceOpenFailure();
    void connectionGone_isLostConnectionWhilePortStaysOpen_data();
    void connectionGone_isLostConnectionWhilePortStaysOpen();
    void connectFailure_isNamedAndLeavesPortClosed_data();
    void connectFailure_isNamedAndLeavesPortClosed();
    void listenerThatNeverAccepts_timesOutAfterFiveSeconds();
    void bracketedIpv6_connectsAndCarriesBytes();
    void closedPort_opsThrowAtOnce_data();
    void closedPort_opsThrowAtOnce();
    void serialManager_takesAUrlAndTheClientsWorkUnchanged_data();
    void serialManager_takesAUrlAndTheClientsWorkUnchanged();
    void serialManager_failedUrl_isOneConsoleLineAndNoLink_data();
    void serialManager_failedUrl_isOneConsoleLineAndNoLink();
    void serialManager_keepsWhyTheNetworkEnded_data();
    void serialManager_keepsWhyTheNetworkEnded();
    void cancel_endsEveryNetworkWaitSoon_data();
    void cancel_endsEveryNetworkWaitSoon();
    void rfc2217_otherSettingsConfirmed_failTheOpenNamingBoth_data();
    void rfc2217_otherSettingsConfirmed_failTheOpenNamingBoth();
    void flood_keepsOneReadBufferAtMostAndLosesNothing_data();
    void flood_keepsOneReadBufferAtMostAndLosesNothing();
    void telnetNoise_fromAPeerThatReadsNothing_isHeldBackByTcp();

private:
    QString url_for(const QString &scheme) const
    {
        return scheme == QLatin1String("tcp") ? ser2net->tcp_url() : ser2net->rfc2217_url();
    }

    std::unique_ptr<SimulatedDevice> device;
    std::unique_ptr<Ser2netRig> ser2net;
};

void TestNetworkPort::init()
{
    device = std::make_unique<SimulatedDevice>();
    QVERIFY(device->start());
}

void TestNetworkPort::cleanup()
{
    ser2net.reset();
    device.reset();
}

void TestNetworkPort::queries_answerAsOnThePseudoTerminal_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("worker_thread");
    QTest::newRow("tcp") << "tcp" << false;
    QTest::newRow("rfc2217") << "rfc2217" << false;
    // A thread with no event loop, as each device of a fleet gets.
    QTest::newRow("tcp from a worker thread") << "tcp" << true;
    QTest::newRow("rfc2217 from a worker thread") << "rfc2217" << true;
}

void TestNetworkPort::queries_answerAsOnThePseudoTerminal()
{
    QFETCH(QString, scheme);
    QFETCH(bool, worker_thread);

    // What the device says on its own line, for the same questions.
    QByteArray direct;
    {
        SerialManager link;
        link.console = nullptr;
        QVERIFY(link.connect(device->port_path()));
        direct = exchange(link, "device?");
        direct += exchange(link, "config?");
    }
    QVERIFY(direct.startsWith("device=StationZelvo;\r\n"));
    QVERIFY(direct.endsWith("config_end;\r\n"));

    START_SER2NET(device->port_path());
    const PortUrl url = url_of(url_for(scheme));
    QByteArray remote;
    QString failure;
    const auto run = [&] {
        NetworkPort port;
        try {
            port.open(url);
            remote = exchange(port, "device?");
            remote += exchange(port, "config?");
        } catch (const SerialError &e) {
            failure = e.text();
        }
    };
    if (worker_thread) {
        std::unique_ptr<QThread> thread(QThread::create(run));
        thread->start();
        QVERIFY(thread->wait(10000));
    } else {
        run();
    }
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(remote, direct);
    QCOMPARE(device->commands(), (QStringList{"device?", "config?", "device?", "config?"}));
}

void TestNetworkPort::rfc2217_serverConfirms115200And8N1()
{
    START_SER2NET(device->port_path());
    NetworkPort port;
    port.open(url_of(ser2net->rfc2217_url()));
    QVERIFY(port.telnet() != nullptr);
    const TelnetSession &telnet = *port.telnet();
    QVERIFY(telnet.binary_to_server());
    QVERIFY(telnet.binary_from_server());
    QVERIFY(telnet.ready());
    QCOMPARE(telnet.confirmed().baud_rate.value_or(0), quint32(115200));
    QCOMPARE(int(telnet.confirmed().data_size.value_or(0)), 8);
    QCOMPARE(int(telnet.confirmed().parity.value_or(0)), 1);    // none
    QCOMPARE(int(telnet.confirmed().stop_size.value_or(0)), 1); // one

    // A raw port has no telnet layer.
    NetworkPort raw;
    raw.open(url_of(ser2net->tcp_url()));
    QVERIFY(raw.telnet() == nullptr);
}

void TestNetworkPort::rfc2217_waitsTwoSecondsAtMostForConfirmations_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("full_wait");

    // Binary both ways and the option agreed, as ser2net does.
    const QByteArray agreed = QByteArray::fromHex("fffd00fffb00fffd2c");
    const QByteArray framing = com_port_reply(QByteArray::fromHex("650001c200")) + com_port_reply("\x66\x08")
                               + com_port_reply("\x67\x01") + com_port_reply("\x68\x01");
    // ser2net on a pseudo-terminal, and some adapters, never confirm the flow control.
    QTest::newRow("framing confirmed, flow control never") << agreed + framing << true << false;
    QTest::newRow("options agreed, nothing confirmed") << agreed << false << true;
    QTest::newRow("silent server") << QByteArray() << false << true;
}

void TestNetworkPort::rfc2217_waitsTwoSecondsAtMostForConfirmations()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, ready);
    QFETCH(bool, full_wait);

    ScriptedServer server(script);
    QVERIFY(server.port() != 0);
    NetworkPort port;
    QElapsedTimer clock;
    clock.start();
    port.open(url_of(QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port())));
    const qint64 elapsed = clock.elapsed();
    QVERIFY(port.is_open());
    QCOMPARE(port.telnet()->ready(), ready);
    if (full_wait)
        QVERIFY2(elapsed >= NetworkPort::CONFIRM_TIMEOUT_MS - 50 && elapsed < NetworkPort::CONFIRM_TIMEOUT_MS + 1500,
                 qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed < NetworkPort::CONFIRM_TIMEOUT_MS, qPrintable(QString::number(elapsed)));

    // Unconfirmed or not, the port carries the device's bytes, escaped.
    port.write("#ping?;\n\xff");
    QTRY_VERIFY(server.received().endsWith("#ping?;\n\xff\xff"));
    port.close();
}

void TestNetworkPort::firmwareFrames_carry0xFFBothWays_data()
{
    add_scheme_rows();
}

void TestNetworkPort::firmwareFrames_carry0xFFBothWays()
{
    QFETCH(QString, scheme);
    START_SER2NET(device->port_path());
    NetworkPort port;
    port.open(url_of(url_for(scheme)));

    // Erased flash is 0xFF: an image of nothing else, long enough for two chunks, with a length
    // at which its CRC-32 holds a 0xFF byte too.
    QByteArray image;
    QByteArray init;
    for (int size = CHUNK_SIZE + 1; size < CHUNK_SIZE + 2048 && !init.contains(char(0xFF)); ++size) {
        image = QByteArray(size, char(0xFF));
        init = le32(quint32(size)) + le32(OTAManager::_calculate_crc32(image));
    }
    QVERIFY2(init.mid(4).contains(char(0xFF)), init.toHex(' ').constData());

    const std::optional<OTAResponse> erased = frame_exchange(port, OTA_CMD_INIT, init);
    QVERIFY(erased.has_value());
    QCOMPARE(int(erased->cmd), int(OTA_RESP_OK));
    for (int offset = 0; offset < image.size(); offset += CHUNK_SIZE) {
        const QByteArray piece = image.mid(offset, CHUNK_SIZE);
        const QByteArray payload = le32(quint32(offset)) + le16(quint16(piece.size())) + piece;
        const std::optional<OTAResponse> progress = frame_exchange(port, OTA_CMD_CHUNK, payload);
        QVERIFY(progress.has_value());
        QCOMPARE(int(progress->cmd), int(OTA_RESP_PROGRESS));
    }
    const std::optional<OTAResponse> verified = frame_exchange(port, OTA_CMD_VERIFY, {});
    QVERIFY(verified.has_value());
    QCOMPARE(int(verified->cmd), int(OTA_RESP_OK));
    QCOMPARE(device->received_image(), image);

    // And towards the host: a frame whose payload holds 0xFF, alone and doubled, beside CR, NUL
    // and LF, which a telnet line discipline would change.
    const QByteArray payload = QByteArray::fromHex("ff0dff00ffff0a0d00");
    const QByteArray frame = reply::frame(OTA_RESP_ERROR, payload);
    device->inject(frame);
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    while (received.size() < frame.size() && clock.elapsed() < 3000) {
        if (port.wait_readable(100))
            received += port.read(port.bytes_waiting());
    }
    QCOMPARE(received.toHex(' '), frame.toHex(' '));
}

void TestNetworkPort::readForMoreThanComes_returnsWhatCameAfterOneSecond()
{
    START_SER2NET(device->port_path());
    NetworkPort port;
    port.open(url_of(ser2net->rfc2217_url()));
    port.write("#ping?;\n");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(port.read(100), QByteArray("pong;\r\n"));
    QVERIFY2(clock.elapsed() >= NetworkPort::READ_TIMEOUT_MS - 50, qPrintable(QString::number(clock.elapsed())));

    // No more than was asked for, and the rest stays for the next read.
    port.write("#ping?;\n");
    QVERIFY(port.wait_readable(2000));
    QCOMPARE(port.read(2), QByteArray("po"));
    QTRY_COMPARE(port.bytes_waiting(), qint64(5));
    QCOMPARE(port.read(5), QByteArray("ng;\r\n"));
    QCOMPARE(port.bytes_waiting(), qint64(0));
}

void TestNetworkPort::secondClient_isTurnedAwayAndFirstKeepsWorking_data()
{
    QTest::addColumn<QString>("first_scheme");
    QTest::addColumn<QString>("second_scheme");
    QTest::addColumn<QString>("notice");
    QTest::newRow("tcp, second client on the same port") << "tcp"
                                                         << "tcp"
                                                         << "Port already in use";
    QTest::newRow("rfc2217, second client on the same port") << "rfc2217"
                                                             << "rfc2217"
                                                             << "Port already in use";
    // Both accepters lead to one device: whoever comes second finds it taken.
    QTest::newRow("tcp, then rfc2217 to the same device") << "tcp"
                                                          << "rfc2217"
                                                          << "Port's device already in use";
    QTest::newRow("rfc2217, then tcp to the same device") << "rfc2217"
                                                          << "tcp"
                                                          << "Port's device already in use";
}

void TestNetworkPort::secondClient_isTurnedAwayAndFirstKeepsWorking()
{
    QFETCH(QString, first_scheme);
    QFETCH(QString, second_scheme);
    QFETCH(QString, notice);
    START_SER2NET(device->port_path());
    NetworkPort first;
    first.open(url_of(url_for(first_scheme)));
    QCOMPARE(exchange(first, "ping?"), QByteArray("pong;\r\n"));

    // Over RFC 2217 the notice comes during the negotiation; over raw TCP with the first bytes,
    // at whichever operation meets them.
    NetworkPort second;
    const Outcome turned_away = outcome_of([&] {
        second.open(url_of(url_for(second_scheme)));
        second.wait_readable(3000);
    });
    QVERIFY2(turned_away.network, qPrintable(turned_away.text));
    QCOMPARE(turned_away.failure, NetworkFailure::PortInUse);
    QCOMPARE(turned_away.text, QStringLiteral("another client is using this ser2net port"));
    QCOMPARE(turned_away.detail, notice);
    if (second.is_open()) {
        // The failure stays: nothing is written to a port ser2net has turned away.
        const Outcome write = outcome_of([&] { second.write("#reboot;\n"); });
        QCOMPARE(write.failure, NetworkFailure::PortInUse);
    }

    QCOMPARE(exchange(first, "ping?"), QByteArray("pong;\r\n"));
    QCOMPARE(device->commands(), (QStringList{"ping?", "ping?"}));
}

void TestNetworkPort::missingDevice_isDeviceOpenFailure_data()
{
    add_scheme_rows();
}

void TestNetworkPort::missingDevice_isDeviceOpenFailure()
{
    QFETCH(QString, scheme);
    START_SER2NET(QStringLiteral("/dev/zelvo-no-such-device"));
    NetworkPort port;
    const Outcome opened = outcome_of([&] {
        port.open(url_of(url_for(scheme)));
        port.write("#device?;\n");
        port.wait_readable(3000);
    });
    QVERIFY2(opened.network, qPrintable(opened.text));
    QCOMPARE(opened.failure, NetworkFailure::DeviceOpenFailure);
    QVERIFY2(opened.detail.startsWith(QLatin1String("Device open failure")), qPrintable(opened.detail));
    QCOMPARE(opened.text, QStringLiteral("ser2net cannot open its device: ") + opened.detail);
}

void TestNetworkPort::closeRightAfterWrite_deliversTheBytes_data()
{
    add_scheme_rows();
}

void TestNetworkPort::closeRightAfterWrite_deliversTheBytes()
{
    // An upload's APPLY is written and the port closed at once; ser2net loses what it has not yet
    // passed to its device when its client goes (about one close in ten without a linger), so a
    // run of such closes shows a loss.
    QFETCH(QString, scheme);
    START_SER2NET(device->port_path());
    constexpr int CLOSES = 40;
    for (int sent = 1; sent <= CLOSES; ++sent) {
        NetworkPort port;
        port.open(url_of(url_for(scheme)));
        port.write("#ping?;\n");
        port.close();
        QTRY_COMPARE_WITH_TIMEOUT(int(device->commands().count(QStringLiteral("ping?"))), sent, 2000);
    }
}

void TestNetworkPort::connectionGone_isLostConnectionWhilePortStaysOpen_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("ser2net_killed"); // else the device hangs up
    for (const char *scheme : {"tcp", "rfc2217"}) {
        QTest::addRow("ser2net killed mid-exchange, %s", scheme) << scheme << true;
        QTest::addRow("device hangs up after its answer, %s", scheme) << scheme << false;
    }
}

void TestNetworkPort::connectionGone_isLostConnectionWhilePortStaysOpen()
{
    QFETCH(QString, scheme);
    QFETCH(bool, ser2net_killed);
    START_SER2NET(device->port_path());
    NetworkPort port;
    const PortUrl url = url_of(url_for(scheme));
    port.open(url);
    QCOMPARE(exchange(port, "ping?"), QByteArray("pong;\r\n"));

    Outcome waited;
    if (ser2net_killed) {
        // The answer is on its way when ser2net goes.
        device->set_answer_delay_ms(300);
        port.write("#config?;\n");
        QVERIFY(device->wait_for_requests(2, 2000));
        ser2net->kill();
        waited = outcome_of([&] { port.wait_readable(3000); });
    } else {
        // The answer comes, then the line goes: ser2net passes the one and closes on the other.
        device->set_hook([](const Request &, int, const SimulatedDevice::ModelCall &model) {
            return reply::then(model(), reply::hang_up(), 50);
        });
        port.write("#ping?;\n");
        QByteArray answer;
        waited = outcome_of([&] {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 3000) {
                if (port.wait_readable(100))
                    answer += port.read(port.bytes_waiting());
            }
        });
        // What came before the end is read first; only then does the end show.
        QCOMPARE(answer, QByteArray("pong;\r\n"));
    }
    QVERIFY2(waited.network, qPrintable(waited.text));
    QCOMPARE(waited.failure, NetworkFailure::Lost);
    QCOMPARE(waited.text, QStringLiteral("lost the connection to 127.0.0.1:%1").arg(url.port));
    QVERIFY(port.is_open());
    // Every operation meets the same end.
    QCOMPARE(outcome_of([&] { port.write("#ping?;\n"); }).failure, NetworkFailure::Lost);
    QCOMPARE(outcome_of([&] { port.bytes_waiting(); }).failure, NetworkFailure::Lost);
    QCOMPARE(outcome_of([&] { port.read(1); }).failure, NetworkFailure::Lost);
    QCOMPARE(outcome_of([&] { port.flush(); }).failure, NetworkFailure::Lost);

    port.close();
    QVERIFY(!port.is_open());
}

void TestNetworkPort::connectFailure_isNamedAndLeavesPortClosed_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<NetworkFailure>("failure");
    QTest::addColumn<QString>("text");

    const QString port = QString::number(closed_port());
    QTest::newRow("refused, raw") << "tcp://127.0.0.1:" + port << NetworkFailure::Refused
                                  << "connection refused (is ser2net running there?)";
    QTest::newRow("refused, rfc2217") << "rfc2217://127.0.0.1:" + port << NetworkFailure::Refused
                                      << "connection refused (is ser2net running there?)";
    QTest::newRow("refused by a name's address")
        << "tcp://localhost:" + port << NetworkFailure::Refused << "connection refused (is ser2net running there?)";
    // .invalid never resolves (RFC 6761).
    QTest::newRow("name that does not resolve") << "rfc2217://station.zelvo.invalid:2000" << NetworkFailure::Unresolved
                                                << "cannot resolve station.zelvo.invalid";
}

void TestNetworkPort::connectFailure_isNamedAndLeavesPortClosed()
{
    QFETCH(QString, url);
    QFETCH(NetworkFailure, failure);
    QFETCH(QString, text);

    NetworkPort port;
    const Outcome opened = outcome_of([&] { port.open(url_of(url)); });
    QVERIFY2(opened.network, qPrintable(opened.text));
    QCOMPARE(opened.failure, failure);
    QCOMPARE(opened.text, text);
    QVERIFY(!port.is_open());
    QVERIFY(!outcome_of([&] { port.bytes_waiting(); }).network);
}

void TestNetworkPort::listenerThatNeverAccepts_timesOutAfterFiveSeconds()
{
    SilentListener listener;
    QVERIFY(listener.ready());

    NetworkPort port;
    QElapsedTimer clock;
    clock.start();
    const Outcome opened = outcome_of([&] { port.open(url_of(listener.url(QStringLiteral("tcp")))); });
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(opened.network, qPrintable(opened.text));
    QCOMPARE(opened.failure, NetworkFailure::Timeout);
    QCOMPARE(opened.text, QStringLiteral("no connection within 5 s"));
    QVERIFY2(elapsed >= NetworkPort::CONNECT_TIMEOUT_MS - 100 && elapsed < NetworkPort::CONNECT_TIMEOUT_MS + 2000,
             qPrintable(QString::number(elapsed)));
    QVERIFY(!port.is_open());
}

void TestNetworkPort::bracketedIpv6_connectsAndCarriesBytes()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHostIPv6, 0))
        QSKIP("no IPv6 loopback on this machine");
    NetworkPort port;
    port.open(url_of(QStringLiteral("tcp://[::1]:%1").arg(server.serverPort())));
    QVERIFY(server.waitForNewConnection(2000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    QVERIFY(peer);

    port.write(QByteArray::fromHex("a55aff00"));
    QVERIFY(peer->waitForReadyRead(2000));
    QCOMPARE(peer->readAll(), QByteArray::fromHex("a55aff00"));
    peer->write(QByteArray::fromHex("ff0d0a"));
    QVERIFY(peer->waitForBytesWritten(2000));
    QVERIFY(port.wait_readable(2000));
    QCOMPARE(port.read(3), QByteArray::fromHex("ff0d0a"));

    // The peer going away is a lost connection, named with the address in brackets.
    peer->close();
    const Outcome waited = outcome_of([&] { port.wait_readable(2000); });
    QCOMPARE(waited.failure, NetworkFailure::Lost);
    QCOMPARE(waited.text, QStringLiteral("lost the connection to [::1]:%1").arg(server.serverPort()));
}

void TestNetworkPort::closedPort_opsThrowAtOnce_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("was_open");
    for (const char *op : {"write", "bytes_waiting", "read", "flush", "wait_readable"}) {
        QTest::addRow("%s, never opened", op) << QString(op) << false;
        QTest::addRow("%s, after close", op) << QString(op) << true;
    }
}

void TestNetworkPort::closedPort_opsThrowAtOnce()
{
    QFETCH(QString, op);
    QFETCH(bool, was_open);

    // A listener that takes the connection, so that close() has one to close.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    NetworkPort port;
    if (was_open) {
        port.open(url_of(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort())));
        QVERIFY(port.is_open());
        port.close();
        port.close(); // twice is harmless
    }
    QVERIFY(!port.is_open());

    const std::function<void()> operation = [&] {
        if (op == QLatin1String("write"))
            port.write("#ping?;\n");
        else if (op == QLatin1String("bytes_waiting"))
            port.bytes_waiting();
        else if (op == QLatin1String("read"))
            port.read(1);
        else if (op == QLatin1String("flush"))
            port.flush();
        else
            port.wait_readable(2000);
    };
    const Outcome outcome = outcome_of(operation);
    QVERIFY(outcome.threw);
    // A closed port is the caller's doing, not the network's.
    QVERIFY(!outcome.network);
    QVERIFY2(outcome.text.startsWith(QLatin1String("Not connected")), qPrintable(outcome.text));
}

void TestNetworkPort::serialManager_takesAUrlAndTheClientsWorkUnchanged_data()
{
    add_scheme_rows();
}

void TestNetworkPort::serialManager_takesAUrlAndTheClientsWorkUnchanged()
{
    QFETCH(QString, scheme);
    START_SER2NET(device->port_path());
    const QString url = url_for(scheme);

    SerialManager link;
    link.console = nullptr;
    QVERIFY2(link.connect(url), qPrintable(link.connect_error));
    QVERIFY(link.is_connected());
    QCOMPARE(link.port.value_or(QString()), url);
    // Only a serial port has a QSerialPort to show.
    QVERIFY(link.connection == nullptr);
    QVERIFY(!link.network_failure);

    ConfigManager config(link);
    QCOMPARE(config.get_device(), QStringLiteral("StationZelvo"));
    QVERIFY(config.ping());

    link.disconnect();
    QVERIFY(!link.is_connected());
    QVERIFY(!link.port);
    const Outcome after = outcome_of([&] { link.bytes_waiting(); });
    QVERIFY(after.threw && !after.network);
    QVERIFY2(after.text.startsWith(QLatin1String("Not connected")), qPrintable(after.text));
}

void TestNetworkPort::serialManager_failedUrl_isOneConsoleLineAndNoLink_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("network");

    QTest::newRow("refused") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(closed_port())
                             << "connection refused (is ser2net running there?)" << true;
    QTest::newRow("no port") << "tcp://station-3"
                             << "no port after the host (HOST:PORT)" << false;
    QTest::newRow("unknown scheme") << "ssh://station-3:22"
                                    << "unknown scheme \"ssh\": use tcp:// or rfc2217://" << false;
    QTest::newRow("IPv6 bracket not closed") << "tcp://[::1"
                                             << "no \"]\" after the IPv6 address" << false;
}

void TestNetworkPort::serialManager_failedUrl_isOneConsoleLineAndNoLink()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    QFETCH(bool, network);

    QStringList lines;
    SerialManager link;
    link.console = [&lines](const QString &line) { lines.append(line); };
    QVERIFY(!link.connect(url));
    QVERIFY(!link.is_connected());
    QVERIFY(!link.port);
    QCOMPARE(link.connect_error, error);
    QCOMPARE(link.connect_failure.value_or(OpenFailure::Gone), OpenFailure::Other);
    QCOMPARE(bool(link.network_failure), network);
    QCOMPARE(lines, QStringList{"Connection error: " + error});
}

// A caller handed only a false (an upload) or a SerialError learns from the link what ended a
// port URL's connection, whichever operation met it, until the next connect.
void TestNetworkPort::serialManager_keepsWhyTheNetworkEnded_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("failure");
    for (const char *scheme : {"tcp", "rfc2217"}) {
        QTest::addRow("another client holds the port, %s", scheme)
            << scheme << "busy" << int(NetworkFailure::PortInUse);
        QTest::addRow("ser2net gone during an upload, %s", scheme) << scheme << "killed" << int(NetworkFailure::Lost);
    }
}

void TestNetworkPort::serialManager_keepsWhyTheNetworkEnded()
{
    QFETCH(QString, scheme);
    QFETCH(QString, fault);
    QFETCH(int, failure);
    START_SER2NET(device->port_path());
    const QString url = url_for(scheme);
    SerialManager link;
    link.console = nullptr;
    NetworkPort holder;

    if (fault == QLatin1String("busy")) {
        holder.open(url_of(url));
        QCOMPARE(exchange(holder, "ping?"), QByteArray("pong;\r\n"));
        // Over RFC 2217 the connect meets ser2net's notice; over raw TCP the first query does.
        if (link.connect(url)) {
            ConfigManager config(link);
            const Outcome queried = outcome_of([&] { config.get_device(); });
            QVERIFY2(queried.network, qPrintable(queried.text));
        }
    } else {
        QVERIFY(link.connect(url));
        QVERIFY(!link.network_failure);
        // Killed on the device's thread as the second chunk arrives: the upload itself only
        // says false, with its own log line.
        const qint64 pid = ser2net->pid();
        auto chunks = std::make_shared<int>(0);
        device->set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            if (request.kind == Request::Frame && request.cmd == OTA_CMD_CHUNK && ++*chunks == 2)
                ::kill(pid_t(pid), SIGKILL);
            return model();
        });
        OTAManager ota(link);
        QStringList lines;
        ota.set_callbacks({}, [&lines](const QString &line) { lines.append(line); });
        QVERIFY(!ota.upload_firmware(QByteArray(3000, 'z')));
        QVERIFY2(lines.last().startsWith(QLatin1String("ERROR: ")), qPrintable(lines.join('\n')));
    }
    QVERIFY(link.network_failure);
    QCOMPARE(int(link.network_failure->failure()), failure);
    QCOMPARE(link.network_failure->port(), url_of(url).port);
    // Kept past the disconnect that follows, and gone at the next connect.
    link.disconnect();
    QVERIFY(link.network_failure);
    holder.close();
    ser2net->kill();
    QVERIFY(ser2net->start());
    QVERIFY(link.connect(url_for(scheme)));
    QVERIFY(!link.network_failure);
}

void TestNetworkPort::cancel_endsEveryNetworkWaitSoon_data()
{
    QTest::addColumn<QString>("wait");
    QTest::newRow("connect to a host that never answers") << "connect";
    QTest::newRow("RFC 2217 confirmation that never comes") << "confirm";
    QTest::newRow("write the peer never reads") << "write";
    QTest::newRow("read of bytes that never come") << "read";
}

void TestNetworkPort::cancel_endsEveryNetworkWaitSoon()
{
    QFETCH(QString, wait);

    // A listener that never answers a connect; a scripted server that says nothing never
    // confirms, and never reads what it is sent after it stops.
    SilentListener listener;
    QVERIFY(listener.ready());
    std::unique_ptr<ScriptedServer> silent;
    QString url = listener.url(QStringLiteral("tcp"));
    if (wait == QLatin1String("confirm")) {
        silent = std::make_unique<ScriptedServer>(QByteArray());
        url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent->port());
    }
    // A peer that accepts and then never reads: the system's buffers fill and the write waits.
    // Nor does it send anything: a read waits its whole second.
    const bool connected_first = wait == QLatin1String("write") || wait == QLatin1String("read");
    QTcpServer sink;
    std::unique_ptr<QTcpSocket> unread;
    if (connected_first) {
        QVERIFY(sink.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("tcp://127.0.0.1:%1").arg(sink.serverPort());
    }

    SerialManager link;
    link.console = nullptr;
    if (connected_first) {
        QVERIFY(link.connect(url));
        QVERIFY(sink.waitForNewConnection(2000));
        unread.reset(sink.nextPendingConnection());
        unread->setReadBufferSize(1);
    }

    constexpr int CANCEL_AFTER_MS = 300;
    DelayedCall canceller(CANCEL_AFTER_MS, [&link] { link.cancel(); });
    Outcome outcome;
    bool connected = false;
    QByteArray read;
    if (wait == QLatin1String("write"))
        outcome = outcome_of([&] { link.write(QByteArray(64 * 1024 * 1024, 'x')); });
    else if (wait == QLatin1String("read"))
        outcome = outcome_of([&] { read = link.read(1); });
    else
        connected = link.connect(url);
    // From the cancel, whenever the canceller got to it: a loaded machine may wake it late.
    const qint64 since_cancel = canceller.ms_since_call();
    QVERIFY(canceller.wait(2000));

    if (wait == QLatin1String("write")) {
        QVERIFY(outcome.threw && !outcome.network);
        QCOMPARE(outcome.text, QStringLiteral("interrupted while writing"));
    } else if (wait == QLatin1String("read")) {
        // Ended as its time-out would end it: nothing came, and the link is not broken.
        QVERIFY2(!outcome.threw, qPrintable(outcome.text));
        QVERIFY(read.isEmpty());
        QVERIFY(link.is_connected());
    } else {
        QVERIFY(!connected);
        QVERIFY2(link.connect_error.startsWith(QLatin1String("interrupted while ")), qPrintable(link.connect_error));
        QVERIFY(!link.network_failure);
    }
    // Not over before the cancel, and seen within the slice of every wait, with room for a loaded
    // machine.
    QVERIFY2(since_cancel >= 0 && since_cancel < 150, qPrintable(QString::number(since_cancel)));
}

void TestNetworkPort::rfc2217_otherSettingsConfirmed_failTheOpenNamingBoth_data()
{
    QTest::addColumn<QByteArray>("confirmations");
    QTest::addColumn<QString>("text");
    const QByteArray baud = com_port_reply(QByteArray::fromHex("650001c200"));
    const QByteArray data = com_port_reply("\x66\x08");
    const QByteArray parity = com_port_reply("\x67\x01");
    const QByteArray stop = com_port_reply("\x68\x01");
    QTest::newRow("9600 baud") << com_port_reply(QByteArray::fromHex("6500002580")) + data + parity + stop
                               << "ser2net set the baud rate to 9600, not 115200";
    QTest::newRow("7 data bits") << baud + com_port_reply("\x66\x07") + parity + stop
                                 << "ser2net set the data bits to 7, not 8";
    QTest::newRow("even parity") << baud + data + com_port_reply("\x67\x03") + stop
                                 << "ser2net set the parity to even, not none";
    QTest::newRow("2 stop bits") << baud + data + parity + com_port_reply("\x68\x02")
                                 << "ser2net set the stop bits to 2, not 1";
    // Not waited for, but held to what was asked when it comes.
    QTest::newRow("hardware flow control")
        << com_port_reply("\x69\x03") + CONFIRMED_8N1 << "ser2net set the flow control to hardware, not none";
}

void TestNetworkPort::rfc2217_otherSettingsConfirmed_failTheOpenNamingBoth()
{
    QFETCH(QByteArray, confirmations);
    QFETCH(QString, text);

    ScriptedServer server(AGREED + confirmations);
    QVERIFY(server.port() != 0);
    NetworkPort port;
    QElapsedTimer clock;
    clock.start();
    const Outcome opened =
        outcome_of([&] { port.open(url_of(QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port()))); });
    QVERIFY2(opened.network, qPrintable(opened.text));
    QCOMPARE(opened.failure, NetworkFailure::LineSettings);
    QCOMPARE(opened.text, text);
    QVERIFY(!port.is_open());
    // Told as soon as it comes, not after the whole wait for the confirmations.
    QVERIFY2(clock.elapsed() < NetworkPort::CONFIRM_TIMEOUT_MS, qPrintable(QString::number(clock.elapsed())));
}

void TestNetworkPort::flood_keepsOneReadBufferAtMostAndLosesNothing_data()
{
    add_scheme_rows();
}

// A peer that sends faster than the port is read: what waits unread never passes the serial
// link's bound, the memory stays flat, and every byte is read in its order once the caller reads.
void TestNetworkPort::flood_keepsOneReadBufferAtMostAndLosesNothing()
{
    QFETCH(QString, scheme);
    const bool telnet = scheme == QLatin1String("rfc2217");
    LoopbackPeer peer(telnet ? AGREED + CONFIRMED_8N1 : QByteArray(), alphabet_flood());
    QVERIFY(peer.port() != 0);
    NetworkPort port;
    port.open(url_of(peer.url(scheme)));
    const qint64 resident_before = resident_kib();

    // Looked at, never read, for longer than the flood takes to pass the bound many times over.
    QElapsedTimer clock;
    clock.start();
    qint64 most = 0;
    while (clock.elapsed() < 500 && most <= PortLink::READ_BUFFER_SIZE) {
        port.wait_readable(10);
        most = std::max(most, port.bytes_waiting());
    }
    QCOMPARE(most, PortLink::READ_BUFFER_SIZE);
    if (RESIDENT_SIZE_TELLS)
        QVERIFY2(resident_kib() - resident_before < 16 * 1024,
                 qPrintable(QStringLiteral("%1 KiB more").arg(resident_kib() - resident_before)));

    // Then read: the alphabet without a gap, far past the first buffer.
    qint64 read = 0;
    clock.restart();
    while (read < 16 * PortLink::READ_BUFFER_SIZE && clock.elapsed() < 5000) {
        const QByteArray bytes = port.read(port.bytes_waiting());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (bytes.at(i) != char('a' + (read + i) % 26))
                QFAIL(qPrintable(QStringLiteral("byte %1 is '%2'").arg(read + i).arg(QChar(bytes.at(i)))));
        }
        read += bytes.size();
        QVERIFY(port.bytes_waiting() <= PortLink::READ_BUFFER_SIZE);
    }
    QVERIFY2(read >= 16 * PortLink::READ_BUFFER_SIZE, qPrintable(QString::number(read)));
    port.close();
}

// A server that asks for an option the client refuses, over and over, and reads nothing: every
// request gets an answer that cannot go out. The answers waiting are bounded, so the port stops
// taking in and TCP holds the peer back; a look at the port is still only a look.
void TestNetworkPort::telnetNoise_fromAPeerThatReadsNothing_isHeldBackByTcp()
{
    QByteArray will_echo;
    for (int i = 0; i < 20000; ++i)
        will_echo += QByteArray::fromHex("fffb01");
    LoopbackPeer peer(AGREED + CONFIRMED_8N1, will_echo, LoopbackPeer::Reading::Nothing);
    QVERIFY(peer.port() != 0);
    NetworkPort port;
    std::atomic<bool> cancelled{false};
    port.cancelled = &cancelled;
    // Should the port keep taking in (the fault), its memory grows by the flood's rate: this ends
    // its waits long before that could hurt the machine.
    std::atomic<bool> done{false};
    const qint64 resident_before = resident_kib();
    std::unique_ptr<QThread> guard(QThread::create([&] {
        QElapsedTimer clock;
        clock.start();
        while (!done && !cancelled) {
            if (clock.elapsed() > 10000 || (RESIDENT_SIZE_TELLS && resident_kib() - resident_before > 512 * 1024))
                cancelled = true;
            QThread::msleep(10);
        }
    }));
    guard->start();

    const Outcome opened = outcome_of([&] { port.open(url_of(peer.url(QStringLiteral("rfc2217")))); });
    QVERIFY2(!opened.threw, qPrintable(opened.text));
    QElapsedTimer clock;
    clock.start();
    qint64 waiting = 0;
    while (clock.elapsed() < 500 && !cancelled) {
        port.wait_readable(10);
        waiting = std::max(waiting, port.bytes_waiting());
    }
    const bool held_up = cancelled;
    done = true;
    QVERIFY(guard->wait(2000));
    QVERIFY2(!held_up, "the port kept taking the server's requests in until it was cancelled");
    // Telnet commands are none of the device's bytes.
    QCOMPARE(waiting, 0);
    // The system's buffers both ways, and the bounded queue of answers: far below what the peer
    // sends in that time when nothing holds it back.
    QVERIFY2(peer.flooded() < 64 * 1024 * 1024, qPrintable(QString::number(peer.flooded())));
    if (RESIDENT_SIZE_TELLS)
        QVERIFY2(resident_kib() - resident_before < 16 * 1024,
                 qPrintable(QStringLiteral("%1 KiB more").arg(resident_kib() - resident_before)));
    port.close();
}

QTEST_GUILESS_MAIN(TestNetworkPort)
#include "test_network_port.moc"
