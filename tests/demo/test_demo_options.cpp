// The misbehaviour options of the demo (and of zelvo-sim): each one, given on a command line,
// changes what the demo's station then answers on its line.
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include "demo_devices.h"
#include "device_options.h"
#include "ota_manager.h"
#include "serial_manager.h"
#include "simulated_device.h"

namespace {

// Far above any answer of the model, below the late answers' delay plus this.
constexpr int ANSWER_WAIT_MS = 1000;
// Pause between two looks at the line. An arrival can be noted late by about this much, but not
// early, so a lower bound on the delay stays valid.
constexpr int POLL_MS = 10;
// Longer than the hang-up's grace after the last answer.
constexpr int HANG_UP_WAIT_MS = 500;
// A station's reboot after an install, with room to spare.
constexpr int BACK_FROM_UPDATE_MS = 15000;

// Exactly compares all the bytes, where an empty expectation means no answer at all. Junk wants
// some bytes, none of them a ';', and ignores the row's answer.
enum class Expect { Exactly, Junk };

} // namespace

// The macro must stand at global scope, so the unnamed namespace is closed before it and opened
// again after.
Q_DECLARE_METATYPE(Expect)

namespace {

// Turns arguments into options in two stages: the parser rejects unknown options or missing
// values, then read() judges the values. Either stage returns false with its reason in `error`.
bool parse(const QStringList &arguments, DeviceOptions *options, QString *error)
{
    QCommandLineParser parser;
    DeviceOptions::add_to(parser);
    // The parser takes the first entry for the program's name, so one is put in front; without it
    // the first real argument would be skipped. parse() reports a failure, whereas process() would
    // end the test program.
    if (!parser.parse(QStringList{QStringLiteral("setup-zelvo-demo")} + arguments)) {
        *error = parser.errorText();
        return false;
    }
    return options->read(parser, error);
}

struct Answer
{
    QByteArray bytes;
    // Stays -1 when nothing came, so a missing answer also fails a check for a minimum delay.
    qint64 first_byte_ms = -1;
};

// Sends one command and collects what comes back until the line has been quiet for a while
// after the first byte, or for the whole wait when nothing comes, or until the line is gone.
Answer exchange(SerialManager &link, const QString &command, int wait_ms)
{
    // Silence that ends an answer once it has begun. An answer with a longer gap inside it would
    // be cut short there.
    constexpr int QUIET_MS = 100;
    Answer answer;
    QElapsedTimer clock;
    clock.start();
    qint64 last_byte_ms = 0;
    try {
        // Frames the command: "ip?" goes out as "#ip?;" and a newline.
        link.write(QStringLiteral("#%1;\n").arg(command).toUtf8());
        // The clock started before the write, so the time spent writing counts towards the wait
        // and towards first_byte_ms.
        while (clock.elapsed() < wait_ms) {
            if (const qint64 waiting = link.bytes_waiting(); waiting > 0) {
                if (answer.first_byte_ms < 0)
                    answer.first_byte_ms = clock.elapsed();
                // An answer may arrive in several pieces; they are joined, and each one restarts
                // the quiet period.
                answer.bytes += link.read(waiting);
                last_byte_ms = clock.elapsed();
            } else if (answer.first_byte_ms >= 0 && clock.elapsed() - last_byte_ms > QUIET_MS) {
                // Reached only after a first byte, so a silent station costs the whole wait_ms.
                break;
            }
            QThread::msleep(POLL_MS);
        }
    } catch (const SerialError &) {
        // The line is gone: what came before is the answer.
    }
    return answer;
}

} // namespace

class TestDemoOptions : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the command line, the commands to send, and what the last answer must be, how
    // late, and whether the line then goes away.
    void option_changesWhatTheStationAnswers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Sent in turn; the answer to the last one is checked.
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("late_ms");
        QTest::addColumn<bool>("hangs_up");

        const QByteArray station = "device=StationZelvo;\r\n";
        const QStringList device = {"device?"};
        const QStringList none;

        QTest::newRow("no option: the station answers") << none << device << Expect::Exactly << station << 0 << false;
        QTest::newRow("no option: the dump's password in Base64")
            << none << QStringList{"mqtt_pass?"} << Expect::Exactly
            << QByteArray("mqtt_pass=" + QByteArray("Tr1band-Yagi").toBase64() + ";\r\n") << 0 << false;
        QTest::newRow("--device-type: another type")
            << QStringList{"--device-type", "RelayBox"} << device << Expect::Exactly
            << QByteArray("device=RelayBox;\r\n") << 0 << false;
        QTest::newRow("--firmware-version: another version")
            << QStringList{"--firmware-version", "2.0.1"} << QStringList{"version?"} << Expect::Exactly
            << QByteArray("version=2.0.1;\r\n") << 0 << false;
        QTest::newRow("--silent: no answer")
            << QStringList{"--silent"} << device << Expect::Exactly << QByteArray() << 0 << false;
        // The row's 600 ms are added to the wait, making 1600 ms, so that the late answer still
        // falls within it.
        QTest::newRow("--delay-ms: the answer comes late")
            << QStringList{"--delay-ms", "600"} << device << Expect::Exactly << station << 600 << false;
        QTest::newRow("--garbage: junk in place of the answer")
            << QStringList{"--garbage"} << device << Expect::Junk << QByteArray() << 0 << false;
        // Requests are counted: the first is answered and the second dropped. The next row sends a
        // third to show that the dropping does not last.
        QTest::newRow("--drop-every 2: the second request goes unanswered")
            << QStringList{"--drop-every", "2"} << QStringList{"device?", "device?"} << Expect::Exactly << QByteArray()
            << 0 << false;
        QTest::newRow("--drop-every 2: the third is answered again")
            << QStringList{"--drop-every", "2"} << QStringList{"device?", "device?", "device?"} << Expect::Exactly
            << station << 0 << false;
        QTest::newRow("--hang-up-after 2: the line stays after the first")
            << QStringList{"--hang-up-after", "2"} << device << Expect::Exactly << station << 0 << false;
        // The answer to the second request must still arrive whole before the line goes; "pong"
        // shows it is that one and not the first.
        QTest::newRow("--hang-up-after 2: the second is answered, then the line goes")
            << QStringList{"--hang-up-after", "2"} << QStringList{"device?", "ping?"} << Expect::Exactly
            << QByteArray("pong;\r\n") << 0 << true;
        QTest::newRow("--dump-password masked: the password hidden")
            << QStringList{"--dump-password", "masked"} << QStringList{"mqtt_pass?"} << Expect::Exactly
            << QByteArray("mqtt_pass=****;\r\n") << 0 << false;
        QTest::newRow("--refuse ip: a change of it is refused")
            << QStringList{"--refuse", "ip"} << QStringList{"ip=10.0.0.2"} << Expect::Exactly
            << QByteArray("error;\r\n") << 0 << false;
        // The first command gets the refusal, which is not checked here; the second reads back the
        // old address.
        QTest::newRow("--refuse ip: it keeps its value")
            << QStringList{"--refuse", "ip"} << QStringList{"ip=10.0.0.2", "ip?"} << Expect::Exactly
            << QByteArray("ip=192.168.10.50;\r\n") << 0 << false;
        QTest::newRow("--refuse ip: other settings still change")
            << QStringList{"--refuse", "ip"} << QStringList{"gateway=10.0.0.1"} << Expect::Exactly
            << QByteArray("ok;\r\n") << 0 << false;
        // Repeating the option adds to the set of refused settings. Only "mode" is tried here, the
        // later of the two.
        QTest::newRow("--refuse twice: both refused")
            << QStringList{"--refuse", "ip", "--refuse", "mode"} << QStringList{"mode=MOAS"} << Expect::Exactly
            << QByteArray("error;\r\n") << 0 << false;
    }

    // Starts one station with the row's options, sends the commands over a real link through
    // exchange(), and checks the last answer, its delay and the state of the line.
    void option_changesWhatTheStationAnswers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, commands);
        QFETCH(Expect, expect);
        QFETCH(QByteArray, answer);
        QFETCH(int, late_ms);
        QFETCH(bool, hangs_up);

        DeviceOptions options;
        QString error;
        QVERIFY2(parse(arguments, &options, &error), qPrintable(error));
        DemoDevices devices(1, options);
        QVERIFY(devices.start());
        // Declared after the devices and so destroyed before them: the link goes while the
        // station's port still exists.
        SerialManager link;
        link.console = {};
        QVERIFY(link.connect(devices.port_paths().first()));

        Answer got;
        for (const QString &command : commands)
            got = exchange(link, command, ANSWER_WAIT_MS + late_ms);
        if (expect == Expect::Junk) {
            QVERIFY(!got.bytes.isEmpty());
            // Every genuine answer in the table ends in ';', so junk containing one could pass for
            // an answer. The bytes are shown in hex as they may not be printable.
            QVERIFY2(!got.bytes.contains(';'), got.bytes.toHex().constData());
        } else {
            QCOMPARE(got.bytes, answer);
        }
        if (late_ms > 0)
            QCOMPARE_GE(got.first_byte_ms, qint64(late_ms));

        const SimulatedDevice &device = devices.device(0);
        // A hang-up is waited for only as long as needed. Its absence takes the full 500 ms to
        // show, because the line could still go at any moment within that time.
        if (hangs_up)
            QTRY_VERIFY_WITH_TIMEOUT(device.is_hung_up(), HANG_UP_WAIT_MS);
        else
            QVERIFY(!QTest::qWaitFor([&] { return device.is_hung_up(); }, HANG_UP_WAIT_MS));
    }

    void resetOnUpdate_stationBackOnOtherDefaults_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("re_enumerate");
        QTest::addColumn<QByteArray>("ip"); // the answer to "ip?" once it is back
        QTest::addColumn<QByteArray>("broker");
        QTest::newRow("no option: back with its own") << QStringList() << false << QByteArray("ip=192.168.10.50;\r\n")
                                                      << QByteArray("broker=192.168.10.20:1883;\r\n");
        QTest::newRow("--reset-on-update: back on the update's defaults")
            << QStringList{"--reset-on-update"} << false << QByteArray("ip=192.168.0.10;\r\n")
            << QByteArray("broker=192.168.0.2:1883;\r\n");
        QTest::newRow("--reset-on-update, re-enumerated: the same on its new port")
            << QStringList{"--reset-on-update"} << true << QByteArray("ip=192.168.0.10;\r\n")
            << QByteArray("broker=192.168.0.2:1883;\r\n");
    }

    // Uploads an image, keeps asking until the station answers again, then compares two settings
    // and the port name with what the row expects.
    void resetOnUpdate_stationBackOnOtherDefaults()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, re_enumerate);
        QFETCH(QByteArray, ip);
        QFETCH(QByteArray, broker);
        DeviceOptions options;
        QString error;
        QVERIFY2(parse(arguments, &options, &error), qPrintable(error));
        DemoDevices devices(1, options, re_enumerate);
        QVERIFY(devices.start());
        const QString before = devices.port_paths().first();
        {
            // The block ends this link once the upload is done, before the polling below opens
            // links of its own. The OTAManager works on the link, so it is declared second and
            // destroyed first.
            SerialManager link;
            link.console = {};
            QVERIFY(link.connect(before));
            OTAManager ota(link);
            // 1500 bytes make two chunks, 1024 and 476, so the upload covers a full and a short
            // one.
            QVERIFY(ota.upload_firmware(QByteArray(1500, 'x')));
        }
        // Asked on whatever port the station has, until it answers again.
        Answer got;
        // The lambda is called on the spot, and the macro evaluates the whole expression anew for
        // every try. Each try thus reads the current port and opens a fresh link, as the station
        // may have moved; `got` keeps the answer of the last one.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                SerialManager link;
                link.console = {};
                if (!link.connect(devices.port_paths().first()))
                    return false;
                got = exchange(link, QStringLiteral("ip?"), ANSWER_WAIT_MS);
                // No bytes means the station is not answering yet, so the macro tries again.
                return !got.bytes.isEmpty();
            }(),
            BACK_FROM_UPDATE_MS);
        QCOMPARE(got.bytes, ip);
        // The name must change when re-enumeration is on and must stay the same when it is off.
        QCOMPARE(devices.port_paths().first() != before, re_enumerate);
        SerialManager link;
        link.console = {};
        QVERIFY(link.connect(devices.port_paths().first()));
        // A second setting shows that the reset, or its absence, reaches beyond the address.
        QCOMPARE(exchange(link, QStringLiteral("broker?"), ANSWER_WAIT_MS).bytes, broker);
    }

    void badValue_refusedNamingTheOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");

        // The parser takes "-1" as the option's value despite its dash, so the refusal comes from
        // read().
        QTest::newRow("negative delay") << QStringList{"--delay-ms", "-1"} << "--delay-ms";
        QTest::newRow("count not a number") << QStringList{"--drop-every", "x"} << "--drop-every";
        QTest::newRow("count not whole") << QStringList{"--hang-up-after", "1.5"} << "--hang-up-after";
        QTest::newRow("unknown password form") << QStringList{"--dump-password", "plain"} << "--dump-password";
        // Setting names are case-sensitive: "ip" is accepted in the rows further up, "IP" is not.
        QTest::newRow("unknown setting") << QStringList{"--refuse", "IP"} << "--refuse";
    }

    void badValue_refusedNamingTheOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        DeviceOptions options;
        QString error;
        QVERIFY(!parse(arguments, &options, &error));
        // The message has to contain the option's name, so that a user who gave several can tell
        // which one was refused.
        QVERIFY2(error.contains(named), qPrintable(error));
    }
};

QTEST_MAIN(TestDemoOptions)
#include "test_demo_options.moc"
