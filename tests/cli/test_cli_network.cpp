#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <vector>

#include "cli_rig.h"
#include "delayed_call.h"
#include "device_frames.h"
#include "exit_status.h"
#include "loopback_peer.h"
#include "network_port.h"
#include "resident_size.h"
#include "ser2net_rig.h"
#include "silent_listener.h"

namespace df = device_frames;

namespace {

// The kind is tested first, so a text request does not match, whatever its cmd field holds.
bool is_frame(const Request &request, quint8 cmd)
{
    return request.kind == Request::Frame && request.cmd == cmd;
}

// Wraps a COM-PORT subnegotiation: IAC SB 0x2C, the body, IAC SE. The body goes in as it is, so a
// 0xFF inside it would have to be doubled by the caller; none of the bodies used here has one.
QByteArray com_port_reply(const QByteArray &body)
{
    return QByteArray::fromHex("fffa2c") + body + QByteArray::fromHex("fff0");
}

// A telnet server's opening as ser2net sends it: binary both ways and the COM-PORT option agreed.
const QByteArray TELNET_AGREED = QByteArray::fromHex("fffd00fffb00fffd2c");

// Steady clock, so a change of the system time cannot bend a measured span. The value has no
// meaning alone, just as a difference between two calls.
qint64 now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A peer that turns its one client away as ser2net does: one line of text, then the close.
class NoticePeer
{
public:
    // Blocks until the worker thread listens, so port() is final once the object exists: a port
    // number, or 0 when listening failed. The promise sits on this constructor's stack and is
    // captured by reference, which is why the thread must be waited for here and must not touch it
    // after setting the value.
    explicit NoticePeer(const QByteArray &line)
    {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        thread_.reset(QThread::create([line, &listening] {
            // Server and client are created, used and destroyed on the worker thread, because Qt
            // sockets belong to the thread that made them.
            QTcpServer server;
            if (!server.listen(QHostAddress::LocalHost, 0)) {
                // The failure path has to set a value too, or the constructor would wait in get()
                // for good.
                listening.set_value(0);
                return;
            }
            listening.set_value(server.serverPort());
            // Bounds the thread's life when no client ever comes, and with it the wait in the
            // destructor.
            if (!server.waitForNewConnection(10000))
                return;
            std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
            client->write(line);
            // No event loop runs in this thread, so the waiting calls are what moves the bytes and
            // completes the close.
            client->waitForBytesWritten(2000);
            client->disconnectFromHost();
            // The close may already be complete when disconnectFromHost() returns, and Qt does not
            // allow waiting for it in the unconnected state.
            if (client->state() != QAbstractSocket::UnconnectedState)
                client->waitForDisconnected(2000);
        }));
        thread_->start();
        port_ = port.get();
    }
    // A QThread must not be destroyed while it runs. This can take the full 10 s accept limit if
    // no client connected.
    ~NoticePeer() { thread_->wait(); }

    quint16 port() const { return port_; }

private:
    std::unique_ptr<QThread> thread_;
    quint16 port_ = 0;
};

} // namespace

// zelvo-cli on simulated stations behind the test's own ser2net, by both URL forms.
class TestCliNetwork : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole test object, so files of earlier tests and rows are still there
    // when the next one runs.
    QTemporaryDir dir;
    // Owns the servers of the current test, which makes the raw pointers from serve() valid until
    // cleanup(). Held by pointer so that growth of the vector does not move a rig another pointer
    // refers to, as when the fleet test asks for a second one.
    std::vector<std::unique_ptr<Ser2netRig>> ser2nets;

    // A ser2net in front of `path`, or null with the reason for the skip in `why`.
    Ser2netRig *serve(const QString &path, QString *why)
    {
        auto rig = std::make_unique<Ser2netRig>(path);
        if (!rig->start()) {
            *why = rig->error();
            return nullptr;
        }
        ser2nets.push_back(std::move(rig));
        return ser2nets.back().get();
    }

    // Anything other than "tcp" gets the RFC 2217 URL, so a misspelt scheme in a data row would go
    // unnoticed here.
    static QString url_of(const Ser2netRig &rig, const QString &scheme)
    {
        return scheme == QLatin1String("tcp") ? rig.tcp_url() : rig.rfc2217_url();
    }

    static void add_scheme_rows()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("rfc2217") << "rfc2217";
    }

private slots:
    // Qt Test calls this after each data row, also when a check or a skip returned early. The
    // row's CliRig is a local of the test function and is gone by then, so the servers go after
    // the device they front.
    void cleanup() { ser2nets.clear(); }

    void command_worksThroughEachAccepter_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("command");
        // Crosses 2 schemes with 10 commands into 20 rows. The command text is also the key the
        // test branches on, so a new entry needs its own branch there.
        for (const char *scheme : {"tcp", "rfc2217"}) {
            for (const char *command :
                 {"info", "info from ZELVO_PORT", "get", "set", "set from an inventory's port column",
                  "backup and restore", "test", "ping", "flash --fast", "flash"})
                QTest::addRow("%s, %s", command, scheme) << QString(scheme) << QString(command);
        }
    }
    // Each row picks its branch by the command text; a text without a branch of its own falls
    // through to the last one and runs as a flash.
    void command_worksThroughEachAccepter()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, command);
        CliRig rig;
        QString why;
        const Ser2netRig *ser2net = serve(rig.port(), &why);
        if (!ser2net)
            QSKIP(qPrintable(why));
        const QString url = url_of(*ser2net, scheme);

        if (command == QLatin1String("info")) {
            rig.device().set_version(QStringLiteral("3.4.5"));
            QCOMPARE(rig.run({"info", "-p", url}), exit_status::OK);
            QCOMPARE(rig.out().split('\n').mid(0, 3),
                     QStringList({"device=StationZelvo", "version=3.4.5", "mode=MOAS"}));
        } else if (command == QLatin1String("info from ZELVO_PORT")) {
            // Fills the tool's injected environment directly, so the variables of the test process
            // stay untouched, and the command line carries no -p.
            rig.environment.default_ports = {url};
            QCOMPARE(rig.run({"info"}), exit_status::OK);
            QCOMPARE(rig.out().split('\n').constFirst(), QStringLiteral("device=StationZelvo"));
        } else if (command == QLatin1String("get")) {
            rig.device().set_config("mqtt_user", "shack");
            QCOMPARE(rig.run({"get", "-p", url, "mqtt_user"}), exit_status::OK);
            QCOMPARE(rig.out(), QStringLiteral("mqtt_user=shack\n"));
        } else if (command == QLatin1String("test")) {
            rig.device().set_diag_duration_ms(50);
            QCOMPARE(rig.run({"test", "-p", url, "step"}), exit_status::OK);
            QVERIFY(rig.device().commands().contains("diag=step"));
            QVERIFY2(rig.out().contains("step test passed in "), qPrintable(rig.out()));
        } else if (command == QLatin1String("ping")) {
            QCOMPARE(rig.run({"ping", "-p", url, "-c", "3"}), exit_status::OK);
            QCOMPARE(int(rig.device().commands().count("ping?")), 3);
        } else if (command == QLatin1String("set")) {
            QCOMPARE(rig.run({"set", "-p", url, "mode=MQTT"}), exit_status::OK);
            QCOMPARE(rig.device().config("mode"), QStringLiteral("MQTT"));
        } else if (command == QLatin1String("set from an inventory's port column")) {
            const QString inventory = dir.filePath("inventory-" + scheme + ".csv");
            // The port column is matched with the URL given to -p. For the tcp row the file sets
            // mqtt_client to "site-tcp" while mode comes from the command line, so both sources
            // must reach the device in one run.
            QVERIFY(write_file(inventory, ("port,mqtt_client\n" + url + ",site-" + scheme + "\n").toUtf8()));
            QCOMPARE(rig.run({"set", "-p", url, "--inventory", inventory, "mode=MQTT"}), exit_status::OK);
            QCOMPARE(rig.device().config("mode"), QStringLiteral("MQTT"));
            QCOMPARE(rig.device().config("mqtt_client"), "site-" + scheme);
        } else if (command == QLatin1String("backup and restore")) {
            const QString file = dir.filePath("backup-" + scheme + ".json");
            rig.device().set_config("mode", "MQTT");
            rig.device().set_dump_password_masked(false);
            QCOMPARE(rig.run({"backup", "-p", url, file}), exit_status::OK);
            // Changes the setting between the two runs: without this, MQTT at the end would be no
            // proof that restore wrote anything.
            rig.device().set_config("mode", "MOAS");
            QCOMPARE(rig.run({"restore", "-p", url, file}), exit_status::OK);
            QCOMPARE(rig.device().config("mode"), QStringLiteral("MQTT"));
        } else {
            // Three chunks, one of them full of 0xFF: telnet's escape byte both ways.
            QByteArray image = image_with_version(2500, 2, 1, 0);
            // Overwrites bytes 1100 to 1999 and keeps the length. Telnet doubles a 0xFF in the
            // data, so an escape lost or left in on the way would show when the received image is
            // compared below.
            image.replace(1100, 900, QByteArray(900, '\xff'));
            const QString path = dir.filePath("image.bin");
            QVERIFY(write_file(path, image));
            QStringList arguments{"flash", "-p", url, path};
            if (command.endsWith(QLatin1String("--fast")))
                arguments << "--fast";
            QCOMPARE(rig.run(arguments), exit_status::OK);
            QCOMPARE(rig.device().received_image(), image);
            // Polls instead of checking once, since the device may finish applying after the tool
            // has returned.
            QTRY_VERIFY(rig.device().applied());
        }
        // Only the flash rows may write to standard error and still pass.
        QVERIFY2(rig.err().isEmpty() || command.startsWith(QLatin1String("flash")), qPrintable(rig.err()));
    }

    void fleet_overBothAccepters_runsEachAndDeduplicatesByText()
    {
        CliRig rig(2);
        QString why;
        const Ser2netRig *first = serve(rig.port(0), &why);
        // The second server is tried only when the first came up, so one check covers both and
        // `why` still holds the reason of the one that failed.
        const Ser2netRig *second = first ? serve(rig.port(1), &why) : nullptr;
        if (!second)
            QSKIP(qPrintable(why));
        rig.device(1).set_config("mode", "MQTT");
        rig.device(0).set_dump_password_masked(false);
        rig.device(1).set_dump_password_masked(false);
        const QString tcp = first->tcp_url();
        const QString rfc2217 = second->rfc2217_url();

        // The first URL is given twice, so the third argument must be dropped with a line naming
        // the one it repeats, while the two different URLs both run.
        QCOMPARE(rig.run({"info", "-p", tcp, "-p", rfc2217, "-p", tcp}), exit_status::OK);
        QVERIFY(rig.err_lines().contains(tcp + ": same device as " + tcp + ", skipped"));
        QVERIFY(rig.out().contains(tcp + ": mode=MOAS"));
        QVERIFY(rig.out().contains(rfc2217 + ": mode=MQTT"));

        // A folder of backups names each file after its host and port.
        const QString folder = dir.filePath("fleet");
        QCOMPARE(rig.run({"backup", "-p", tcp, "-p", rfc2217, folder}), exit_status::OK);
        QStringList files = QDir(folder).entryList(QDir::Files);
        // Both lists are sorted as text, because the ports are known only at run time and their
        // text order can differ from their numeric one: "10000" comes before "9000".
        files.sort();
        QStringList expected{QStringLiteral("127.0.0.1_%1.json").arg(first->tcp_port()),
                             QStringLiteral("127.0.0.1_%1.json").arg(second->rfc2217_port())};
        expected.sort();
        QCOMPARE(files, expected);
        // Device 1 alone was set to MQTT, so its mode in the file named after the second port
        // shows that the backups were not swapped.
        QFile backup(QDir(folder).filePath(QStringLiteral("127.0.0.1_%1.json").arg(second->rfc2217_port())));
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(backup.readAll())["settings"]["mode"].toString(), QStringLiteral("MQTT"));
    }

    void networkFault_isOneLine_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("error"); // after "{url}: error: "; a trailing "…" matches a prefix
        QTest::addColumn<int>("status");
        for (const char *scheme : {"tcp", "rfc2217"}) {
            // The first column is a key for the test's branches, not text shown to the user. Each
            // fault in this loop must read the same through both schemes.
            QTest::addRow("nothing listens, %s", scheme)
                << "refused" << scheme << "connection refused (is ser2net running there?)" << exit_status::NO_LINK;
            QTest::addRow("another client is connected, %s", scheme)
                << "busy" << scheme << "another client is using this ser2net port" << exit_status::NO_LINK;
            QTest::addRow("ser2net cannot open its device, %s", scheme)
                << "no device" << scheme << "ser2net cannot open its device: Device open failure…"
                << exit_status::NO_LINK;
            // {port} is filled in by the test, since the port is not known when the rows are
            // built.
            QTest::addRow("device hangs up mid-command, %s", scheme)
                << "hang-up" << scheme << "lost the connection to 127.0.0.1:{port}" << exit_status::NO_LINK;
        }
        QTest::newRow("name that does not resolve") << "unresolved"
                                                    << "rfc2217"
                                                    << "cannot resolve station.zelvo.invalid" << exit_status::NO_LINK;
        QTest::newRow("host that never answers the connect") << "silent"
                                                             << "tcp"
                                                             << "no connection within 5 s" << exit_status::NO_LINK;
    }
    // Starts from a URL where nothing listens, which is the "refused" row as it stands; the other
    // rows replace the URL or add to the fault. Whatever the fault, the run must give the row's
    // status, a single error line and no output.
    void networkFault_isOneLine()
    {
        QFETCH(QString, fault);
        QFETCH(QString, scheme);
        QFETCH(QString, error);
        QFETCH(int, status);
        CliRig rig;
        QString url = scheme + QStringLiteral("://127.0.0.1:%1").arg(closed_port());
        std::unique_ptr<NetworkPort> holder;
        SilentListener listener;
        if (fault == QLatin1String("unresolved")) {
            // .invalid never resolves (RFC 6761).
            url = QStringLiteral("rfc2217://station.zelvo.invalid:2000");
        } else if (fault == QLatin1String("silent")) {
            QVERIFY(listener.ready());
            url = listener.url(QStringLiteral("tcp"));
        } else if (fault != QLatin1String("refused")) {
            QString why;
            // With "no device" the server itself must still start, or the row is skipped: the
            // missing path has to come back to the tool as ser2net's own message.
            const Ser2netRig *ser2net = serve(
                fault == QLatin1String("no device") ? QStringLiteral("/dev/zelvo-no-such-device") : rig.port(), &why);
            if (!ser2net)
                QSKIP(qPrintable(why));
            url = url_of(*ser2net, scheme);
            // Changes the hang-up text; the errors without {port} pass through as they are.
            error.replace(QLatin1String("{port}"), QString::number(PortUrl::parse(url)->port));
        }
        if (fault == QLatin1String("busy")) {
            holder = std::make_unique<NetworkPort>();
            holder->open(*PortUrl::parse(url));
            holder->write("#ping?;\n");
            // The device's answer proves that this client has the port. Without waiting for it,
            // the run below might get in first and succeed. The holder stays open until the test
            // function returns, so the port is taken for the whole run.
            QVERIFY(holder->wait_readable(3000));
        }
        if (fault == QLatin1String("hang-up")) {
            // Just the "config?" request is cut off and the others get the model's answer, so the
            // link is already working when it breaks.
            rig.device().set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                return request.kind == Request::Text && request.command == "config?" ? reply::hang_up() : model();
            });
        }

        QCOMPARE(rig.run({"info", "-p", url}), status);
        const QStringList lines = rig.err_lines();
        QCOMPARE(lines.size(), 1);
        const QString prefix = url + ": error: ";
        // A trailing ellipsis (U+2026) is cut off and the rest compared as a prefix: "Device open
        // failure…" accepts whatever ser2net adds after those words. Other rows must match the
        // whole line.
        if (error.endsWith(QChar(0x2026)))
            QVERIFY2(lines.first().startsWith(prefix + error.chopped(1)), qPrintable(lines.first()));
        else
            QCOMPARE(lines.first(), prefix + error);
        QVERIFY(rig.out().isEmpty());
    }

    void flash_ser2netKilledMidUpload_exitsThreeWithoutApply_data() { add_scheme_rows(); }
    void flash_ser2netKilledMidUpload_exitsThreeWithoutApply()
    {
        QFETCH(QString, scheme);
        CliRig rig;
        QString why;
        Ser2netRig *ser2net = serve(rig.port(), &why);
        if (!ser2net)
            QSKIP(qPrintable(why));
        const QString url = url_of(*ser2net, scheme);
        // Killed on the device's thread as the second chunk arrives, by its id: the rig itself
        // belongs to the test's thread.
        const qint64 pid = ser2net->pid();
        // The hook captures by value and its call operator is const, so the count sits behind a
        // shared pointer, where it can be changed and is shared by copies of the hook.
        auto chunks = std::make_shared<int>(0);
        rig.device().set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            // The count rises only on chunk frames, as && stops before it for others: the first
            // chunk makes it 1, the second 2 and kills. SIGKILL cannot be caught, so ser2net gets
            // no chance to send a parting line, and the upload breaks with a chunk still to come.
            if (is_frame(request, df::CMD_CHUNK) && ++*chunks == 2)
                ::kill(pid_t(pid), SIGKILL);
            return model();
        });
        const QString path = dir.filePath("three-chunks.bin");
        QVERIFY(write_file(path, image_with_version(2500, 2, 1, 0)));

        QCOMPARE(rig.run({"flash", "-p", url, path, "--fast"}), exit_status::NO_LINK);
        // An upload that broke off must not be followed by APPLY, which would have the device take
        // up an incomplete image.
        QVERIFY(!frame_codes(rig.device()).contains(df::CMD_APPLY));
        // Compares the last line alone, which leaves room for lines flash wrote before the link
        // broke.
        QCOMPARE(rig.err_lines().last(),
                 url + QStringLiteral(": error: lost the connection to 127.0.0.1:%1").arg(PortUrl::parse(url)->port));
    }

    void flash_wait_comesBackBehindTheSameUrl_data() { add_scheme_rows(); }
    void flash_wait_comesBackBehindTheSameUrl()
    {
        QFETCH(QString, scheme);
        CliRig rig;
        QString why;
        const Ser2netRig *ser2net = serve(rig.port(), &why);
        if (!ser2net)
            QSKIP(qPrintable(why));
        // Its queries go unanswered while it reboots: seen gone, then back.
        rig.device().set_reboot_silence_ms(1200);
        const QString path = dir.filePath("v2.1.0.bin");
        QVERIFY(write_file(path, image_with_version(1500, 2, 1, 0)));
        const QString url = url_of(*ser2net, scheme);
        // The 10 s wait leaves ample room for the 1.2 s of silence. ser2net stays up throughout,
        // so the tool has to judge by the device's answers and not by the URL going away.
        QCOMPARE(rig.run({"flash", "-p", url, path, "--fast", "--wait", "10"}), exit_status::OK);
        QVERIFY2(rig.out().contains("came back running 2.1.0"), qPrintable(rig.out() + rig.err()));
    }

    // --keep-settings behind a URL: a board back on the update's defaults gets its own settings
    // again over the same connection's URL, read back, and nothing of the password shows.
    void flash_keepSettings_restoredBehindTheUrl_data() { add_scheme_rows(); }
    void flash_keepSettings_restoredBehindTheUrl()
    {
        QFETCH(QString, scheme);
        CliRig rig;
        QString why;
        const Ser2netRig *ser2net = serve(rig.port(), &why);
        if (!ser2net)
            QSKIP(qPrintable(why));
        const QString secret = QStringLiteral("Zq-s3cr3t-77");
        // Changes the saved settings, the ones looked at again after the run. The reset on update
        // turned on below clears them, so finding them at the end means the tool put them back.
        rig.device().set_saved_config("ip", "10.1.2.3");
        rig.device().set_saved_config("mqtt_pass", secret);
        rig.device().set_dump_password_masked(false);
        rig.device().set_reset_on_update(true);
        rig.device().set_reboot_silence_ms(1200);
        const QString path = dir.filePath("v2.1.0.bin");
        QVERIFY(write_file(path, image_with_version(1500, 2, 1, 0)));
        const QString url = url_of(*ser2net, scheme);
        // With --json the kept and restored settings can be checked by name, and the same output
        // is then searched for the password.
        QCOMPARE(rig.run({"flash", "-p", url, path, "--fast", "--wait", "10", "--keep-settings", "--json"}),
                 exit_status::OK);
        const QJsonObject data = rig.json()["devices"].toArray().first()["data"].toObject();
        QCOMPARE(data["settings_kept"].toBool(), true);
        QVERIFY2(data["restored"].toArray().contains(QJsonValue("ip")), qPrintable(rig.out()));
        QVERIFY(data["restored"].toArray().contains(QJsonValue("mqtt_pass")));
        QCOMPARE(rig.device().saved_config("ip"), QStringLiteral("10.1.2.3"));
        QCOMPARE(rig.device().saved_config("mqtt_pass"), secret);
        const QString all = rig.out() + rig.err();
        // The base64 form is searched for as well, because an encoded copy gives the password away
        // just as the plain one does.
        QVERIFY(!all.contains(secret) && !all.contains(QString::fromLatin1(secret.toUtf8().toBase64())));
    }

    void flash_wait_portHeldByAnotherClient_isNotSeenGone()
    {
        // Another client takes the port as the tool lets it go after APPLY, and keeps it until the
        // run is over; ser2net turns every look away, which is no sign that the device went. Who
        // connects first after APPLY is a race between the two: the run counts only when the
        // other client won it (its ping is the device's first request after APPLY), and when the
        // tool won, its first look found the device still running, which it must say instead.
        constexpr int ATTEMPTS = 12;
        // Each attempt starts with a new rig and ser2net, so a lost race leaves nothing behind for
        // the next one. The first attempt the other client wins decides the test and returns.
        for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
            CliRig rig;
            QString why;
            const Ser2netRig *ser2net = serve(rig.port(), &why);
            if (!ser2net)
                QSKIP(qPrintable(why));
            const QString url = ser2net->rfc2217_url();
            // The client lives in its own thread, which opens, uses and closes it.
            std::atomic<bool> held{false};
            std::atomic<bool> release{false};
            std::unique_ptr<QThread> taker;
            int commands_at_apply = -1;
            rig.device().set_hook([&](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                // Runs on the device's thread. The check on `taker` keeps a repeated APPLY from
                // starting a second client.
                if (is_frame(request, df::CMD_APPLY) && !taker) {
                    // Notes how long the command list is at APPLY, so that mid() from here later
                    // yields what came after it.
                    commands_at_apply = int(rig.device().commands().size());
                    taker.reset(QThread::create([&held, &release, url] {
                        NetworkPort other;
                        // The tool still holds the port when APPLY arrives, so the first tries are
                        // expected to be turned away. Each refusal arrives as a SerialError; the
                        // client then closes, sleeps 5 ms and tries again, up to 200 times.
                        for (int tries = 0; tries < 200 && !held; ++tries) {
                            try {
                                other.open(*PortUrl::parse(url));
                                other.write("#ping?;\n");
                                held = other.wait_readable(1000);
                            } catch (const SerialError &) {
                                other.close();
                                QThread::msleep(5);
                            }
                        }
                        // Keeps the connection open until the run is over; leaving the function
                        // destroys `other`, which frees the port.
                        while (held && !release)
                            QThread::msleep(10);
                    }));
                    taker->start();
                }
                return model();
            });
            // No silent gap after APPLY: a look that gets through finds the device running, so
            // failing to reach it can only be the other client's doing.
            rig.device().set_reboot_silence_ms(0);
            const QString path = dir.filePath("v2.1.0.bin");
            QVERIFY(write_file(path, image_with_version(1500, 2, 1, 0)));
            const int status = rig.run({"flash", "-p", url, path, "--fast", "--wait", "2"});
            // Read before the release and the join, so that a client who got the port only after
            // the run had ended does not count.
            const bool was_held = held;
            release = true;
            QVERIFY(taker && taker->wait(5000));
            QVERIFY(was_held);
            const QStringList after_apply = rig.device().commands().mid(commands_at_apply);
            QVERIFY2(!after_apply.isEmpty(), qPrintable(rig.err()));
            if (after_apply.constFirst() != QLatin1String("ping?")) {
                QVERIFY2(status == exit_status::FAILED, qPrintable(rig.out() + rig.err()));
                QCOMPARE(rig.err_lines().last(),
                         url + ": error: the device never went away after APPLY (still running 2.1.0)");
                continue;
            }
            // Being turned away is reported as a missing link and not as a failed update: the tool
            // could not look, so it may claim neither that the device went nor that it stayed.
            QVERIFY2(status == exit_status::NO_LINK, qPrintable(rig.out() + rig.err()));
            QCOMPARE(rig.err_lines().last(),
                     url + ": error: another client is using this ser2net port: the device was never seen after APPLY");
            return;
        }
        // Reached only when the tool won all 12 races, which says nothing about the case under
        // test.
        QSKIP("the other client never took the port before the tool's first look after APPLY");
    }

    // The peer's line is network text like the device's: a password it quotes is masked in every
    // output that carries the line.
    void notice_quotingThePassword_isMasked_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("json");
        for (const char *scheme : {"tcp", "rfc2217"}) {
            QTest::addRow("%s, standard error", scheme) << scheme << false;
            QTest::addRow("%s, JSON", scheme) << scheme << true;
        }
    }
    void notice_quotingThePassword_isMasked()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, json);
        // The value ends at the semicolon: the masked line keeps "mqtt_pass=" and ";config_end",
        // with **** between them, and drops the line end.
        NoticePeer peer("Device open failure: mqtt_pass=c2VjcmV0Yiph;config_end\r\n");
        QVERIFY(peer.port() != 0);
        // The peer sends plain text and no telnet, so the rfc2217 row must also recognise the
        // notice where it expects a negotiation.
        const QString url = scheme + QStringLiteral("://127.0.0.1:%1").arg(peer.port());
        CliRig rig;
        QStringList arguments{"info", "-p", url};
        if (json)
            arguments << "--json";
        QCOMPARE(rig.run(arguments), exit_status::NO_LINK);
        const QString error = "ser2net cannot open its device: Device open failure: mqtt_pass=****;config_end";
        // The JSON field holds the bare error, while the standard error line has the URL in front.
        // Both must be masked.
        if (json)
            QCOMPARE(rig.json()["devices"].toArray().first()["error"].toString(), error);
        else
            QCOMPARE(rig.err_lines(), QStringList{url + ": error: " + error});
        // The first four characters of the value are enough to search for, so a value masked only
        // in part fails too.
        QVERIFY2(!(rig.out() + rig.err()).contains("c2Vj"), qPrintable(rig.out() + rig.err()));
    }

    void interrupt_endsAConnectThatNeverAnswers()
    {
        SilentListener listener;
        QVERIFY(listener.ready());

        CliRig rig;
        CliEnvironment &environment = rig.environment;
        // Fires from another thread 300 ms into a connect that gets no answer, well before the 5 s
        // connect limit.
        DelayedCall interrupter(300, [&environment] { environment.interrupts.fire(); });
        const int status = rig.run({"info", "-p", listener.url(QStringLiteral("tcp"))});
        // From the interrupt, whenever its thread got to it: a loaded machine may wake it late.
        const qint64 since_interrupt = interrupter.ms_since_call();
        QVERIFY(interrupter.wait(2000));
        QCOMPARE(status, exit_status::INTERRUPTED);
        // A run that ignored the interrupt and ended at its 5 s limit would show about 4700 ms
        // here, so 700 tells the two apart. A negative value, an interrupt that had not come yet,
        // fails as well.
        QVERIFY2(since_interrupt >= 0 && since_interrupt < 700, qPrintable(QString::number(since_interrupt)));
        QVERIFY2(rig.err_lines().last().endsWith(": error: interrupted"), qPrintable(rig.err()));
    }

    void interrupt_endsAFloodedRunSoon_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<QByteArray>("flood");
        // Confirms the settings the tool asks for, so that the link opens and the flood meets a
        // running command: 0x65 carries the baud rate, big-endian, 0x0001C200 = 115200; then 8
        // data bits, no parity and 1 stop bit.
        const QByteArray confirmed = com_port_reply(QByteArray::fromHex("650001c200")) + com_port_reply("\x66\x08")
                                     + com_port_reply("\x67\x01") + com_port_reply("\x68\x01");
        const QByteArray device_bytes(64 * 1024, 'x');
        QByteArray telnet_noise;
        // 32 * 1024 pairs of two bytes make 64 KiB, the same size as the block of device bytes, so
        // the flood threshold in the test means four blocks for each row.
        for (int i = 0; i < 32 * 1024; ++i)
            telnet_noise += QByteArray::fromHex("fff1"); // IAC NOP: nothing for the device's stream
        QTest::newRow("tcp, device bytes") << "tcp" << QByteArray() << device_bytes;
        QTest::newRow("rfc2217, device bytes") << "rfc2217" << TELNET_AGREED + confirmed << device_bytes;
        QTest::newRow("rfc2217, telnet commands only") << "rfc2217" << TELNET_AGREED + confirmed << telnet_noise;
    }

    // A peer that floods the port as fast as the loopback carries: the memory stays flat and the
    // first interrupt ends the run within the tenth of a second every wait promises (measured with
    // room for a loaded machine), as an interrupted run.
    void interrupt_endsAFloodedRunSoon()
    {
        QFETCH(QString, scheme);
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, flood);
        constexpr int ENDS_WITHIN_MS = 500;
        LoopbackPeer peer(opening, flood);
        QVERIFY(peer.port() != 0);
        // Measured once the peer exists, so its flood block is in the baseline and not taken for
        // growth of the run.
        const qint64 resident_before = resident_kib();

        CliRig rig;
        CliEnvironment &environment = rig.environment;
        std::atomic<qint64> fired_at{0};
        std::atomic<bool> run_over{false};
        // Fires once the flood is under way; should the run go on regardless, the peer goes, so
        // that the run ends (and the test fails) instead of hanging.
        std::unique_ptr<QThread> interrupter(QThread::create([&] {
            const qint64 start = now_ms();
            // Waits for 256 KiB of flood, but for 5 s at most; the check after the run catches the
            // case where the time ran out first.
            while (peer.flooded() < 4 * 64 * 1024 && now_ms() - start < 5000)
                QThread::msleep(1);
            fired_at = now_ms();
            environment.interrupts.fire();
            // Gives the run ten times its limit, 5 s, before the peer is stopped. Together with
            // the 5 s above this stays within the 15 s allowed for joining the thread.
            while (!run_over && now_ms() - fired_at < 10 * ENDS_WITHIN_MS)
                QThread::msleep(5);
            peer.stop();
        }));
        interrupter->start();
        const int status = rig.run({"info", "-p", peer.url(scheme)});
        // Taken before anything else, so joining the interrupter does not add to the measured
        // time.
        const qint64 ended_at = now_ms();
        run_over = true;
        QVERIFY(interrupter->wait(15000));

        QVERIFY2(peer.flooded() >= 4 * 64 * 1024, qPrintable(rig.err()));
        const qint64 after_interrupt = ended_at - fired_at;
        qInfo("ended %lld ms after the interrupt, %lld bytes flooded", after_interrupt, peer.flooded());
        QVERIFY2(after_interrupt < ENDS_WITHIN_MS, qPrintable(QString::number(after_interrupt)));
        QCOMPARE(status, exit_status::INTERRUPTED);
        QVERIFY2(rig.err_lines().last().endsWith(": error: interrupted"), qPrintable(rig.err()));
        // Checked only where the resident size is a usable measure. The limit is 32 MiB of growth,
        // as the sizes are in KiB.
        if (RESIDENT_SIZE_TELLS)
            QVERIFY2(resident_kib() - resident_before < 32 * 1024,
                     qPrintable(QStringLiteral("%1 KiB more").arg(resident_kib() - resident_before)));
    }

    void rfc2217_otherSettingsConfirmed_exitsThreeNamingBoth_data()
    {
        QTest::addColumn<QByteArray>("confirmations");
        QTest::addColumn<QString>("error");
        const QByteArray data = com_port_reply("\x66\x08");
        const QByteArray parity = com_port_reply("\x67\x01");
        // Each row changes one confirmation and leaves the other three right, so the error must
        // name that setting. Here the rate is 0x00002580 = 9600 in place of 115200.
        QTest::newRow("9600 baud") << com_port_reply(QByteArray::fromHex("6500002580")) + data + parity
                                          + com_port_reply("\x68\x01")
                                   << "ser2net set the baud rate to 9600, not 115200";
        QTest::newRow("2 stop bits") << com_port_reply(QByteArray::fromHex("650001c200")) + data + parity
                                            + com_port_reply("\x68\x02")
                                     << "ser2net set the stop bits to 2, not 1";
    }

    // The line is not the device's at 115200 8N1: one line naming both values, exit 3, and not a
    // byte for the device.
    void rfc2217_otherSettingsConfirmed_exitsThreeNamingBoth()
    {
        QFETCH(QByteArray, confirmations);
        QFETCH(QString, error);
        LoopbackPeer peer(TELNET_AGREED + confirmations);
        QVERIFY(peer.port() != 0);
        CliRig rig;
        const QString url = peer.url(QStringLiteral("rfc2217"));
        QCOMPARE(rig.run({"info", "-p", url}), exit_status::NO_LINK);
        QCOMPARE(rig.err_lines(), QStringList{url + ": error: " + error});
        QVERIFY(rig.out().isEmpty());
        // Commands to the device start with '#', as in "#ping?;", so none may have been sent. The
        // telnet bytes of the negotiation itself are allowed.
        QVERIFY2(!peer.received().contains('#'), peer.received().toHex(' ').constData());

        // The document says the same, as a failure.
        LoopbackPeer again(TELNET_AGREED + confirmations);
        QVERIFY(again.port() != 0);
        CliRig json_rig;
        QCOMPARE(json_rig.run({"info", "-p", again.url(QStringLiteral("rfc2217")), "--json"}), exit_status::NO_LINK);
        const QJsonObject device = json_rig.json()["devices"].toArray().first().toObject();
        QCOMPARE(device["error"].toString(), error);
        // The default is true, so a document without "ok" fails here instead of passing as false.
        QCOMPARE(device["ok"].toBool(true), false);
        QCOMPARE(device["status"].toInt(), exit_status::NO_LINK);
        QCOMPARE(json_rig.json()["status"].toInt(), exit_status::NO_LINK);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliNetwork)
#include "test_cli_network.moc"
