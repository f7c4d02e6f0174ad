/*
 * Runs the zelvo-cli commands inside the test process against simulated devices and checks what a
 * user or script would see: exit status, standard output, standard error, and the requests that
 * reached the devices. A test builds a CliRig, changes its devices or environment first, calls
 * run() with the arguments, and then reads the captured results. Faults are staged either by
 * device settings or by a hook that answers a chosen request itself and passes the rest to the
 * model. Two table tests go without a rig and call the text escaping and the setting rules
 * directly. No state is shared between tests, since rigs, counters and temporary folders are local
 * to the test function.
 */
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "cli_rig.h"
#include "exit_status.h"
#include "serial_manager.h"
#include "setting_rules.h"
#include "terminal_text.h"

namespace {

// Gives an empty object when "devices" is missing or empty, because QJsonArray yields an undefined
// value there instead of failing. A check that expects false or 0 would pass on such an object, so
// callers also need to compare something that cannot be a default, such as an error text or a true
// flag.
QJsonObject first_device(const QJsonObject &document)
{
    return document["devices"].toArray().first().toObject();
}

} // namespace

// Qt Test calls the private slots in the order of declaration. A slot named like another plus
// "_data" is not a test itself: it fills the table, and the other slot then runs once per row,
// fetching columns by the names given to addColumn. A column name or type that differs between the
// two breaks the fetch at run time, not at compile time.
class TestCliDevices : public QObject
{
    Q_OBJECT

private slots:
    void ports_listsWhatTheSourceKnows_writesNothing()
    {
        CliRig rig(2);
        QCOMPARE(rig.run({"ports"}), exit_status::OK);
        const QStringList lines = rig.out().split('\n', Qt::SkipEmptyParts);
        // One heading and one row per simulated device: 1 + 2 = 3.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith("PORT"));
        // Without --probe no device is asked for its type, so the table must not offer a column
        // for it.
        QVERIFY(!lines[0].contains("DEVICE"));
        QVERIFY(lines[1].startsWith(rig.port(0)));
        QVERIFY(lines[1].contains("StationZelvo (simulated)"));
        QVERIFY(lines[1].contains("0483:5740"));
        QVERIFY(lines[1].endsWith("ZELVO-SIM-0"));

        QCOMPARE(rig.run({"ports", "--json"}), exit_status::OK);
        // Counted after both runs, so neither the table nor the JSON form may send anything to a
        // device.
        QCOMPARE(rig.requests_seen(), 0);
    }

    // Covers three outcomes of a probe: a StationZelvo on port 0, a device with another type on
    // port 1, and a device that does not answer on port 2. The silent one must not make the whole
    // command fail.
    void ports_probe_marksTheStationZelvo()
    {
        CliRig rig(3);
        rig.device(1).set_device_type("OtherBox");
        rig.device(2).set_model_enabled(false);
        QCOMPARE(rig.run({"ports", "--probe", "--json"}), exit_status::OK);
        const QJsonArray ports = rig.json()["devices"].toArray();
        QCOMPARE(ports.size(), 3);
        const auto data = [&](int i) { return ports[i]["data"].toObject(); };
        QCOMPARE(data(0)["station_zelvo"].toBool(), true);
        QCOMPARE(data(1)["station_zelvo"].toBool(), false);
        QCOMPARE(data(1)["device_type"].toString(), QStringLiteral("OtherBox"));
        // Ports 1 and 2 are both no StationZelvo, but the type tells them apart: 'OtherBox' for a
        // device that answered, null for one that stayed silent.
        QCOMPARE(data(2)["station_zelvo"].toBool(), false);
        QVERIFY(data(2)["device_type"].isNull());
        // The whole command list is compared, so a repeated query fails here as much as an
        // unexpected one. That holds for the silent device too: it is asked once and not again.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rig.device(i).commands(), QStringList{"device?"});
    }

    // With --all the tool has to probe before it acts. The device of another type shows the
    // boundary: it may receive the type query that rules it out, but none of the command's own
    // requests.
    void all_runsOnTheProbedStationZelvoOnly()
    {
        CliRig rig(3);
        rig.device(1).set_device_type("OtherBox");
        QCOMPARE(rig.run({"ping", "--all", "-c", "3"}), exit_status::OK);
        QCOMPARE(rig.device(0).commands().count("ping?"), 3);
        QCOMPARE(rig.device(2).commands().count("ping?"), 3);
        QCOMPARE(rig.device(1).commands(), QStringList{"device?"});

        // When the probe leaves no device, the command fails instead of succeeding with nothing
        // done. The status is FAILED and not USAGE, since the arguments were valid.
        CliRig none(1);
        none.device().set_device_type("OtherBox");
        QCOMPARE(none.run({"info", "--all"}), exit_status::FAILED);
        QCOMPARE(none.err_lines().last(), QStringLiteral("zelvo-cli: no StationZelvo answered on any port"));
    }

    // Listing the ports is extra work that a command with explicit port names can do without. The
    // rows marked true are those that need the list: finding a device again after flashing, naming
    // several backups by serial number, and --all.
    void portList_readOnlyWhereItIsUsed_data()
    {
        // "P0" and "P1" stand for the two devices' paths, "FILE" for a file beside the test.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("listed");
        QTest::newRow("info") << QStringList{"info", "-p", "P0"} << false;
        QTest::newRow("ping on two ports") << QStringList{"ping", "-p", "P0", "-p", "P1", "-c", "1"} << false;
        QTest::newRow("flash") << QStringList{"flash", "-p", "P0", "FILE", "--fast"} << false;
        QTest::newRow("flash --wait: finds the device again by its serial number")
            << QStringList{"flash", "-p", "P0", "FILE", "--fast", "--wait", "10"} << true;
        // One device and two devices differ here because a single backup goes straight to FILE,
        // while two need a name for each, taken from the serial number in the port list.
        QTest::newRow("backup of one device") << QStringList{"backup", "-p", "P0", "FILE"} << false;
        QTest::newRow("backup of two: files named by serial number")
            << QStringList{"backup", "-p", "P0", "-p", "P1", "FILE"} << true;
        QTest::newRow("--all") << QStringList{"ping", "--all", "-c", "1"} << true;
    }
    void portList_readOnlyWhereItIsUsed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, listed);
        QTemporaryDir dir;
        CliRig rig(2);
        rig.device(0).set_reboot_silence_ms(300);
        // The counter sits behind a shared pointer because the lambda is copied into the
        // environment; with a captured plain integer the test would read its own copy and see 0.
        // Being atomic, it can be raised from whichever thread lists the ports.
        auto looks = std::make_shared<std::atomic<int>>(0);
        // The rig's own source is copied out before it is replaced. If the wrapper called
        // rig.environment.port_source instead, it would call itself without end.
        const PortSource listing = rig.environment.port_source;
        rig.environment.port_source = [looks, listing] {
            ++*looks;
            return listing();
        };
        // The flash rows need an image that exists, and its name agrees with the version 2.1.0
        // written into it. The backup rows get a path where nothing exists yet, which the command
        // turns into a file for one device or a folder for two.
        const QString file = dir.filePath(arguments.first() == "flash" ? "v2.1.0.bin" : "backup");
        if (arguments.first() == "flash")
            QVERIFY(write_file(file, image_with_version(1500, 2, 1, 0)));
        // The anchors make a placeholder match only as a whole argument. Without them, the later
        // patterns could also hit letters inside a device path or file path that an earlier
        // replacement had put in.
        arguments.replaceInStrings(QRegularExpression("^P0$"), rig.port(0));
        arguments.replaceInStrings(QRegularExpression("^P1$"), rig.port(1));
        arguments.replaceInStrings(QRegularExpression("^FILE$"), file);
        QCOMPARE(rig.run(arguments), exit_status::OK);
        // Compares whether the list was read, not how often, because a command that waits for a
        // device may look several times.
        QCOMPARE(*looks > 0, listed);
    }

    void samePortTwice_runsOnceUnderTheFirstName_data()
    {
        QTest::addColumn<QString>("second"); // how the second -p names the device: "same", "link", "bare"
        QTest::newRow("the same name twice") << "same";
        QTest::newRow("a path and a link to it") << "link";
        QTest::newRow("a path and its system name") << "bare";
    }
    // The tool has to recognise one device behind two spellings. Otherwise it would open the same
    // port twice, and backup would count two devices and treat FILE as a folder.
    void samePortTwice_runsOnceUnderTheFirstName()
    {
        QFETCH(QString, second);
        CliRig rig;
        rig.device().set_dump_password_masked(false);
        QTemporaryDir dir;
        // The "same" row changes nothing further, so both -p options carry an identical name.
        QString other = rig.port();
        if (second == "link") {
            other = dir.filePath("station-link");
            QVERIFY(QFile::link(rig.port(), other));
        }
        // Cuts the five characters of "/dev/" off the front, so a path such as /dev/ttyX becomes
        // ttyX.
        if (second == "bare")
            other = rig.port().mid(QStringLiteral("/dev/").size());
        const QString file = dir.filePath("station.json");
        QCOMPARE(rig.run({"backup", "-p", rig.port(), "-p", other, file}), exit_status::OK);
        // The message starts with the spelling that was dropped and refers to the first one given,
        // which stays in use. Comparing the whole list also means that standard error holds
        // nothing else.
        QCOMPARE(rig.err_lines(), QStringList{other + ": same device as " + rig.port() + ", skipped"});
        // A single type query proves that the second name led to no second session with the
        // device.
        QCOMPARE(rig.device().commands().count("device?"), 1);
        // One device: FILE is the backup itself, not a folder of them.
        QVERIFY(QFileInfo(file).isFile());
        QVERIFY(rig.out().contains("configuration saved to " + file));
    }

    void openAndCheck_failures_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("status");
        // Holds the start of the reason, not all of it: the text after "link lost: " or "No such
        // file" may depend on the system.
        QTest::addColumn<QString>("reason");
        QTest::newRow("port held by another program") << "busy" << exit_status::NO_LINK << "port busy";
        QTest::newRow("no such port") << "missing" << exit_status::NO_LINK << "cannot open the port: No such file";
        QTest::newRow("another device type")
            << "other" << exit_status::FAILED << "not a StationZelvo: the device is 'OtherBox'";
        QTest::newRow("a silent device") << "silent" << exit_status::FAILED << "no answer to the device type query";
        QTest::newRow("unplugged during the command") << "unplug" << exit_status::NO_LINK << "link lost: ";
    }
    // The status separates two kinds of failure. NO_LINK stands for a port that cannot be opened
    // or a connection that breaks, FAILED for a port that works but whose device is silent or of
    // another type.
    void openAndCheck_failures()
    {
        QFETCH(QString, situation);
        QFETCH(int, status);
        QFETCH(QString, reason);
        CliRig rig;
        QString port = rig.port();
        // Declared outside the condition so that it lives until the end of the test. Inside the if
        // block it would be destroyed before run() and the port would no longer be held.
        SerialManager holder;
        if (situation == "busy")
            QVERIFY(holder.connect(port));
        if (situation == "missing")
            port = "/dev/zelvo-no-such-port";
        if (situation == "other")
            rig.device().set_device_type("OtherBox");
        if (situation == "silent")
            rig.device().set_model_enabled(false);
        if (situation == "unplug") {
            // The type query still goes to the model and is answered, so the command gets past its
            // opening check and loses the link at "config?". Hanging up on every request would
            // test a failed check, not an unplugged device.
            rig.device().set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                return request.command == "config?" ? reply::hang_up() : model();
            });
        }
        QCOMPARE(rig.run({"info", "-p", port, "--json"}), status);
        // One line on standard error naming the port and the reason.
        QCOMPARE(rig.err_lines().size(), 1);
        // Standard error puts the port before the reason, whereas the "error" field checked below
        // starts with the reason itself, since a script finds the port elsewhere in the entry.
        QVERIFY2(rig.err_lines().first().startsWith(port + ": error: " + reason), qPrintable(rig.err()));
        // The document still parses and says what went wrong.
        const QJsonObject device = first_device(rig.json());
        // A false "ok" alone would also come from an empty object. The status and the error text
        // after it are what show that the device's entry is really there.
        QCOMPARE(device["ok"].toBool(), false);
        QCOMPARE(device["status"].toInt(), status);
        QVERIFY(device["error"].toString().startsWith(reason));
    }

    // One device succeeds, one is of another type and one port does not exist. The failures must
    // not stop the good device from being read, and the exit status is the most severe of the
    // three: NO_LINK outranks FAILED, which outranks OK.
    void severalDevices_worstStatusSummaryAndPrefixedLines()
    {
        CliRig rig(2);
        rig.device(1).set_device_type("OtherBox");
        const QString missing = "/dev/zelvo-no-such-port";
        QCOMPARE(rig.run({"get", "mode", "-p", rig.port(0), "-p", rig.port(1), "-p", missing}), exit_status::NO_LINK);
        const QStringList lines = rig.out().split('\n', Qt::SkipEmptyParts);
        // With several devices, result lines carry the port in front, so that values from
        // different devices can be told apart.
        QVERIFY(lines.contains(rig.port(0) + ": mode=MOAS"));
        QVERIFY(lines.contains(QRegularExpression("^PORT +RESULT +TIME$")));
        // Only the form of the time is checked, a number followed by "s", because its value
        // changes from run to run.
        QVERIFY(lines.contains(QRegularExpression("^" + rig.port(0) + " +ok +[0-9.]+ s$")));
        QCOMPARE(lines.filter(QRegularExpression("^" + rig.port(1) + " +error: not a StationZelvo")).size(), 1);
        QCOMPARE(lines.filter(QRegularExpression("^" + missing + " +error: cannot open the port")).size(), 1);
        // Two failing ports give two error lines; the port that succeeded must add none.
        QCOMPARE(rig.err_lines().filter(": error: ").size(), 2);
    }

    void jsonOutput_holdsNoConsoleLines_debugLinesOnlyWhenVerbose_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::newRow("quiet by default") << false;
        QTest::newRow("--verbose") << true;
    }
    void jsonOutput_holdsNoConsoleLines_debugLinesOnlyWhenVerbose()
    {
        QFETCH(bool, verbose);
        CliRig rig;
        QStringList arguments{"set", "-p", rig.port(), "mode=MQTT", "--json"};
        if (verbose)
            arguments.append("--verbose");
        QCOMPARE(rig.run(arguments), exit_status::OK);
        // The save's console line goes to standard error, and only when asked for; standard
        // output is the document alone.
        QCOMPARE(rig.err().contains(rig.port() + ": DEBUG save_config: response = 'saved;'"), verbose);
        QCOMPARE(rig.err().contains("DEBUG"), verbose);
        // One line feed in all means that the document is written on a single line, so a script
        // can read it line by line and any stray console line would raise the count.
        QCOMPARE(rig.out().count('\n'), 1);
        QCOMPARE(rig.json()["ok"].toBool(), true);
        QCOMPARE(first_device(rig.json())["data"].toObject()["verified"].toBool(), true);
    }

    // The expected text follows a simple scheme: CR and LF become \r and \n, other control
    // characters become \x and two capital hex digits, a backslash is doubled, and tabs and
    // printable letters stay as they are. BEL, with code 7, therefore becomes \x07.
    void printable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain text and a tab") << "mode=MQTT\tok"
                                              << "mode=MQTT\tok";
        QTest::newRow("letters beyond ASCII") << "Grüße"
                                              << "Grüße";
        QTest::newRow("an ESC sequence and BEL") << "\x1b[2J\a"
                                                 << "\\x1B[2J\\x07";
        QTest::newRow("line breaks") << "a\r\nb\n"
                                     << "a\\r\\nb\\n";
        // The input is five plain characters: a, backslash, x, 1, B. Doubling the backslash keeps
        // it apart from an escaped ESC, which would otherwise look exactly the same.
        QTest::newRow("a backslash") << "a\\x1B"
                                     << "a\\\\x1B";
        // The length is passed because a NUL would end an ordinary C string. The four characters
        // are a, NUL, b and DEL.
        QTest::newRow("NUL and DEL") << QString::fromLatin1("a\0b\x7f", 4) << "a\\x00b\\x7F";
        // C1 controls run from 0x80 to 0x9F. 0xA0, the no-break space, lies just past that range
        // and must come through unchanged, which guards the upper limit.
        QTest::newRow("C1 controls") << QString(QChar(0x9B)) + QChar(0x85) + QChar(0xA0)
                                     << QStringLiteral("\\x9B\\x85") + QChar(0xA0);
    }
    void printable()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(terminal_text::printable(text), shown);
    }

    // The rows send control characters through different kinds of device text: a refusal quoted in
    // an error, a dump value, a dump key and a device type. Each kind has to pass the escaping on
    // its way to the terminal.
    void deviceText_controlsShownEscaped_data()
    {
        QTest::addColumn<QStringList>("arguments"); // "PORT" stands for the device's port
        QTest::addColumn<QString>("command");       // the text command answered in the model's place
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown"); // what standard output and error show of it
        QTest::newRow("a test's start answered with ESC, BEL and a forged line")
            << QStringList{"test", "-p", "PORT", "walk"} << "diag=walk" << QByteArray("\x1b[2J\x07no;\r\nPORT: ok\r\n")
            << "(answered '\\x1B[2J\\x07no;\\r\\nPORT: ok')";
        // The bytes C2 9B are the UTF-8 form of the single character U+009B. The expected \x9B,
        // with nothing before it, shows that the text is decoded first and then escaped by
        // character, not by byte.
        QTest::newRow("a dump value with an ESC sequence, a backslash, DEL and a C1 control")
            << QStringList{"get", "-p", "PORT", "mqtt_user"} << "config?"
            << QByteArray("mode=MOAS;mqtt_user=\x1b[31mr\\d\x7f\xc2\x9b;config_end;\r\n")
            << "mqtt_user=\\x1B[31mr\\\\d\\x7F\\x9B";
        // Without a key, get prints the whole dump, so names chosen by the device reach the
        // terminal as well as values.
        QTest::newRow("a dump key with a control character")
            << QStringList{"get", "-p", "PORT"} << "config?" << QByteArray("mode=MOAS;\x1b[1mx=1;config_end;\r\n")
            << "\\x1B[1mx=1";
        QTest::newRow("ports --probe: a device type with an ESC sequence")
            << QStringList{"ports", "--probe"} << "device?" << QByteArray("device=\x1b[2JBox;\r\n") << "\\x1B[2JBox";
    }
    void deviceText_controlsShownEscaped()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, command);
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        CliRig rig;
        arguments.replaceInStrings(QRegularExpression("^PORT$"), rig.port());
        // Replaces the answer to one text command and leaves the others to the model, so the type
        // check before it still succeeds in the rows that test something later.
        rig.device().set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            return request.kind == Request::Text && request.command == command ? reply::bytes(answer) : model();
        });
        rig.run(arguments);
        // Both streams are joined because the rows end up in different ones: values on standard
        // output, a refusal on standard error.
        const QString all = rig.out() + rig.err();
        QVERIFY2(all.contains(shown), qPrintable(all));
        // The line feed is left out of this list, as the tool ends its own lines with it. The
        // check on whole lines below covers that case.
        for (const QChar control : {QChar(0x1B), QChar(0x07), QChar('\r'), QChar(0x7F), QChar(0x9B)})
            QVERIFY2(!all.contains(control), qPrintable(all));
        // Every line the tool wrote is one it meant to write: none forged by the device.
        QVERIFY(!all.contains(QRegularExpression("^" + QRegularExpression::escape(rig.port()) + ": ok$",
                                                 QRegularExpression::MultilineOption)));
    }

    // JSON has its own escaping, and the terminal form must not be added on top. If it were, a
    // parser would return the characters \x1B instead of the ESC that the device sent, and the
    // last comparison would fail.
    void deviceText_inJson_staysJsonEscaped()
    {
        CliRig rig;
        rig.device().set_config("mqtt_user", "\x1b[31mred\\");
        QCOMPARE(rig.run({"get", "-p", rig.port(), "mqtt_user", "--json"}), exit_status::OK);
        QVERIFY2(rig.out().contains("\\u001b[31mred\\\\"), qPrintable(rig.out()));
        QCOMPARE(first_device(rig.json())["data"].toObject()["mqtt_user"].toString(), QStringLiteral("\x1b[31mred\\"));
    }

    void ping_reportsLatency_andUnansweredPings()
    {
        CliRig rig;
        QCOMPARE(rig.run({"ping", "-p", rig.port(), "-c", "5", "--json"}), exit_status::OK);
        const QJsonObject data = first_device(rig.json())["data"].toObject();
        QCOMPARE(data["sent"].toInt(), 5);
        QCOMPARE(data["answered"].toInt(), 5);
        // Latencies vary, so the test relies on what holds for any sample: they are above zero,
        // and the minimum, the median and the 99th percentile do not decrease in that order.
        QVERIFY(data["min_ms"].toDouble() > 0);
        QVERIFY(data["min_ms"].toDouble() <= data["median_ms"].toDouble());
        QVERIFY(data["median_ms"].toDouble() <= data["p99_ms"].toDouble());

        CliRig lossy;
        auto pings = std::make_shared<int>(0);
        // Pings 2 and 4 of the four go unanswered, which leaves two answers. The counter stands
        // after the && so that it moves only for "ping?"; if the type query raised it too, other
        // pings would be dropped.
        lossy.device().set_hook([pings](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            return request.command == "ping?" && ++*pings % 2 == 0 ? reply::silence() : model();
        });
        QCOMPARE(lossy.run({"ping", "-p", lossy.port(), "-c", "4"}), exit_status::FAILED);
        // The statistics are still printed when some pings are lost, although the command as a
        // whole then fails.
        QVERIFY(lossy.out().startsWith("4 pings, 2 answered: min "));
        QCOMPARE(lossy.err_lines().last(), lossy.port() + ": error: 2 of 4 pings unanswered");
    }

    void test_data()
    {
        QTest::addColumn<QString>("scenario");
        // An empty value means that no hook is installed and the model runs the test normally.
        QTest::addColumn<QByteArray>("refusal"); // the answer to the start, in the model's place
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("walk passes") << "walk" << QByteArray() << exit_status::OK << "walk test passed in ";
        QTest::newRow("step passes") << "step" << QByteArray() << exit_status::OK << "step test passed in ";
        QTest::newRow("the device does not start it")
            << "walk" << QByteArray("error;\r\n") << exit_status::FAILED
            << "error: the device did not start the walk test (answered 'error;')";
    }
    void test()
    {
        QFETCH(QString, scenario);
        QFETCH(QByteArray, refusal);
        QFETCH(int, status);
        QFETCH(QString, message);
        CliRig rig;
        // Makes the tool treat standard error as a terminal, which the seconds counter checked at
        // the end depends on.
        rig.environment.err_is_terminal = true;
        if (!refusal.isEmpty()) {
            rig.device().set_hook([refusal](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                return request.command.startsWith("diag=") ? reply::bytes(refusal) : model();
            });
        }
        QCOMPARE(rig.run({"test", "-p", rig.port(), scenario}), status);
        QVERIFY(rig.device().commands().contains("diag=" + scenario));
        QVERIFY2((rig.out() + rig.err()).contains(message), qPrintable(rig.out() + rig.err()));
        // The seconds counter on a terminal, while the device runs it.
        QCOMPARE(rig.err().contains(rig.port() + ": " + scenario + " test: 0 s"), status == exit_status::OK);
    }

    void usageErrors_sendNothing_data()
    {
        QTest::addColumn<QStringList>("arguments"); // "PORT" stands for the device's port
        // Only a fragment that must occur in the first error line, so that rows do not depend on
        // the full wording.
        QTest::addColumn<QString>("error");
        QTest::newRow("no command") << QStringList{} << "no command given";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << "unknown command 'frobnicate'";
        QTest::newRow("unknown option") << QStringList{"info", "-p", "PORT", "--colour"} << "Unknown option 'colour'";
        QTest::newRow("no port") << QStringList{"info"} << "info needs a port";
        QTest::newRow("a port and --all") << QStringList{"info", "-p", "PORT", "--all"} << "not both";
        // This row and the next differ in where the error arises: here -p has no value at all,
        // there it has one that is empty. An empty name must not be taken as a port or as no -p.
        QTest::newRow("-p without a name") << QStringList{"info", "-p"} << "Missing value after '-p'";
        QTest::newRow("-p with an empty name") << QStringList{"info", "-p", ""} << "-p needs a port name";
        QTest::newRow("get of an unknown key")
            << QStringList{"get", "-p", "PORT", "colour"}
            << "unknown key 'colour'; the keys are version, device, mode, transport, dhcp, ip, gateway, netmask, "
               "port, broker, mqtt_client, mqtt_user and mqtt_pass (see 'zelvo-cli help get')";
        QTest::newRow("get of a key in capitals: the one meant")
            << QStringList{"get", "-p", "PORT", "IP"} << "unknown key 'IP' (did you mean 'ip'?); the keys are version,";
        // The list is shorter than the one for get: version and device can be read but not set,
        // which leaves 11 of 13 keys.
        QTest::newRow("set of an unknown key: the keys it takes")
            << QStringList{"set", "-p", "PORT", "IP=10.0.0.9"}
            << "unknown key 'IP' (did you mean 'ip'?); the keys are mode, transport, dhcp, ip, gateway, netmask, "
               "port, broker, mqtt_client, mqtt_user and mqtt_pass (see 'zelvo-cli help set')";
        QTest::newRow("set of an address that is none") << QStringList{"set", "-p", "PORT", "ip=10.0.0.999"}
                                                        << "invalid ip: '10.0.0.999' must be an IPv4 address or empty";
        QTest::newRow("set without a value") << QStringList{"set", "-p", "PORT", "mode"} << "'mode' is not KEY=VALUE";
        QTest::newRow("set of a read-only key")
            << QStringList{"set", "-p", "PORT", "version=2"} << "version is read only";
        QTest::newRow("set with nothing") << QStringList{"set", "-p", "PORT"} << "set needs KEY=VALUE";
        // The good setting comes first on purpose in this kind of row. Sending mode=MQTT before
        // port=0 is checked would leave the device half configured, so all values have to be
        // checked before the first is sent.
        QTest::newRow("one bad value among good ones")
            << QStringList{"set", "-p", "PORT", "mode=MQTT", "port=0"} << "invalid port";
        QTest::newRow("an address with a line end after a good setting")
            << QStringList{"set", "-p", "PORT", "mode=MQTT", "ip=10.0.0.1\n"} << "invalid ip: '10.0.0.1";
        QTest::newRow("an unknown test") << QStringList{"test", "-p", "PORT", "run"} << "unknown test 'run'";
        QTest::newRow("ping -c 0") << QStringList{"ping", "-p", "PORT", "-c", "0"} << "-c needs a whole number";
        // No x.bin is created for this test. The expected message is about the option, so the
        // arguments have to be judged before the image is read.
        QTest::newRow("flash --wait 0") << QStringList{"flash", "-p", "PORT", "x.bin", "--wait", "0"} << "--wait needs";
        QTest::newRow("flash without an image") << QStringList{"flash", "-p", "PORT"} << "flash needs IMAGE";
        QTest::newRow("backup of two files")
            << QStringList{"backup", "-p", "PORT", "a", "b"} << "too many arguments: b";
        QTest::newRow("help of an unknown command") << QStringList{"help", "frobnicate"} << "unknown command";
        // A bad URL among good ports: no device is written, flashed or tested, the good one neither.
        QTest::newRow("set, a malformed URL before a good port")
            << QStringList{"set", "-p", "tcp://[::1", "-p", "PORT", "mqtt_client=x"}
            << "tcp://[::1: no \"]\" after the IPv6 address";
        QTest::newRow("flash, a URL without a port after a good port")
            << QStringList{"flash", "-p", "PORT", "-p", "tcp://station-3", "x.bin"}
            << "tcp://station-3: no port after the host (HOST:PORT)";
        QTest::newRow("test, an unknown scheme")
            << QStringList{"test", "-p", "PORT", "-p", "ssh://h:22", "walk"} << "ssh://h:22: unknown scheme \"ssh\"";
        QTest::newRow("line, a port number out of range")
            << QStringList{"line", "-p", "PORT", "-p", "rfc2217://h:70000", "--image", "x.bin"}
            << "rfc2217://h:70000: the port must be a number from 1 to 65535";
    }
    // A usage error is found before any device is contacted. That is why the line starts with the
    // program's name and not with a port, standard output stays empty, and the request count is 0
    // even when a good port was given.
    void usageErrors_sendNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        CliRig rig;
        arguments.replaceInStrings(QRegularExpression("^PORT$"), rig.port());
        QCOMPARE(rig.run(arguments), exit_status::USAGE);
        QVERIFY2(rig.err_lines().first().startsWith("zelvo-cli: "), qPrintable(rig.err()));
        QVERIFY2(rig.err_lines().first().contains(error), qPrintable(rig.err()));
        QVERIFY(rig.out().isEmpty());
        QCOMPARE(rig.requests_seen(), 0);
    }

    void usageError_withJson_isStillADocument_data()
    {
        QTest::addColumn<QStringList>("arguments"); // "PORT" stands for the device's port
        // Null when no command was recognised. An unknown word such as "bogus" appears in the
        // error text but is not reported as the command.
        QTest::addColumn<QJsonValue>("command");
        QTest::addColumn<QString>("error");
        QTest::newRow("a bad value") << QStringList{"set", "-p", "PORT", "port=70000", "--json"} << QJsonValue("set")
                                     << "invalid port";
        QTest::newRow("an unknown command")
            << QStringList{"bogus", "--json"} << QJsonValue(QJsonValue::Null) << "unknown command 'bogus'";
        QTest::newRow("no command") << QStringList{"--json"} << QJsonValue(QJsonValue::Null)
                                    << "unknown option '--json'";
        QTest::newRow("an empty port name")
            << QStringList{"info", "-p", "", "--json"} << QJsonValue("info") << "-p needs a port name";
        // The help command does not take --json and rejects it, yet the word on the command line
        // is enough for the error to be written as a document.
        QTest::newRow("help of an unknown command")
            << QStringList{"help", "bogus", "--json"} << QJsonValue("help") << "Unknown option 'json'";
    }
    void usageError_withJson_isStillADocument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QJsonValue, command);
        QFETCH(QString, error);
        CliRig rig;
        arguments.replaceInStrings(QRegularExpression("^PORT$"), rig.port());
        QCOMPARE(rig.run(arguments), exit_status::USAGE);
        // The reason is read from the output and put into the expected object, so the comparison
        // fixes the exact set of keys and the other values. The text itself is checked separately,
        // by its beginning.
        const QString reason = rig.json()["error"].toString();
        const QJsonObject expected{{"command", command},
                                   {"devices", QJsonArray()},
                                   {"error", reason},
                                   {"ok", false},
                                   {"status", exit_status::USAGE}};
        QCOMPARE(rig.json(), expected);
        QVERIFY2(reason.startsWith(error), qPrintable(rig.out()));
        // The same reason as the one line on standard error.
        QCOMPARE(rig.err_lines().size(), 1);
        QVERIFY(rig.err_lines().first().startsWith("zelvo-cli: " + reason));
        QCOMPARE(rig.requests_seen(), 0);
    }

    void unexpectedFailure_oneErrorLine_exitsOne_validJson_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("listing the ports") << QStringList{"ports", "--json"};
        QTest::newRow("finding the devices for --all") << QStringList{"info", "--all", "--json"};
    }
    void unexpectedFailure_oneErrorLine_exitsOne_validJson()
    {
        QFETCH(QStringList, arguments);
        CliRig rig;
        // The return type must be written out: a body that only throws would be deduced as void,
        // which does not fit a source of ports.
        rig.environment.port_source = []() -> QList<PortInfo> { throw std::runtime_error("enumeration broke"); };
        QCOMPARE(rig.run(arguments), exit_status::FAILED);
        // An exception from inside the tool must end as one ordinary error line and a status, not
        // as a crash of the process. The document carries the same text without the program's
        // name.
        QCOMPARE(rig.err_lines(), QStringList{"zelvo-cli: unexpected failure: enumeration broke"});
        QCOMPARE(rig.json()["status"].toInt(), exit_status::FAILED);
        QCOMPARE(rig.json()["error"].toString(), QStringLiteral("unexpected failure: enumeration broke"));
    }

    // Most rows come in pairs on either side of a limit. For port, 1 and 65535 are accepted while
    // 0 and 65536 are not; for ip, 255 is accepted as an octet and 256 is not.
    void settingValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("mode MQTT") << "mode"
                                   << "MQTT" << true;
        QTest::newRow("mode in lower case") << "mode"
                                            << "mqtt" << false;
        QTest::newRow("transport TCP") << "transport"
                                       << "TCP" << true;
        QTest::newRow("transport serial") << "transport"
                                          << "SERIAL" << false;
        QTest::newRow("dhcp off") << "dhcp"
                                  << "off" << true;
        QTest::newRow("dhcp yes") << "dhcp"
                                  << "yes" << false;
        QTest::newRow("port 1") << "port"
                                << "1" << true;
        QTest::newRow("port 65535") << "port"
                                    << "65535" << true;
        QTest::newRow("port 0") << "port"
                                << "0" << false;
        QTest::newRow("port 65536") << "port"
                                    << "65536" << false;
        QTest::newRow("port empty") << "port"
                                    << "" << false;
        // Number parsers such as QString::toInt accept a leading plus sign, so a range check after
        // conversion would let this through. The rule has to look at the characters too.
        QTest::newRow("port signed") << "port"
                                     << "+80" << false;
        // Empty is a valid address but not a valid port or broker, so emptiness has to be decided
        // for each key.
        QTest::newRow("ip empty") << "ip"
                                  << "" << true;
        QTest::newRow("ip dotted quad") << "ip"
                                        << "10.0.0.255" << true;
        QTest::newRow("ip octet 256") << "ip"
                                      << "10.0.0.256" << false;
        QTest::newRow("ip three parts") << "ip"
                                        << "10.0.1" << false;
        QTest::newRow("ip a host name") << "ip"
                                        << "station.local" << false;
        QTest::newRow("netmask with a space") << "netmask"
                                              << "255.255.255.0 " << false;
        // A pattern's "$" also matches before a last line feed; the setter would then refuse
        // the value only after the settings before it had gone out.
        QTest::newRow("ip with a line end") << "ip"
                                            << "10.0.0.1\n"
                                            << false;
        QTest::newRow("port with a line end") << "port"
                                              << "80\n"
                                              << false;
        QTest::newRow("broker host with a line end") << "broker"
                                                     << "mqtt\n"
                                                     << false;
        QTest::newRow("broker port with a line end") << "broker"
                                                     << "mqtt:1883\n"
                                                     << false;
        QTest::newRow("broker address and port") << "broker"
                                                 << "192.168.1.50:1883" << true;
        QTest::newRow("broker host name") << "broker"
                                          << "mqtt-1.example.org" << true;
        QTest::newRow("broker host and port") << "broker"
                                              << "mqtt:8883" << true;
        QTest::newRow("broker port 0") << "broker"
                                       << "mqtt:0" << false;
        QTest::newRow("broker empty port") << "broker"
                                           << "mqtt:" << false;
        // Its characters would all be allowed in a host name. Text shaped like an IPv4 address
        // must therefore be judged as one, or a mistyped address would pass as a name.
        QTest::newRow("broker mistyped address") << "broker"
                                                 << "192.168.1.300" << false;
        QTest::newRow("broker underscore") << "broker"
                                           << "my_broker" << false;
        QTest::newRow("broker label ends in a hyphen") << "broker"
                                                       << "broker-.lan" << false;
        QTest::newRow("broker empty") << "broker"
                                      << "" << false;
        // A semicolon separates the fields of the device's text protocol, as in "mode=MOAS;", so
        // it is refused in a client name. The password row below accepts the same character, so
        // the two keys cannot share one rule.
        QTest::newRow("client with a semicolon") << "mqtt_client"
                                                 << "a;b" << false;
        QTest::newRow("user with a line break") << "mqtt_user"
                                                << "a\nb" << false;
        QTest::newRow("user with spaces and #") << "mqtt_user"
                                                << "op #2" << true;
        QTest::newRow("password with framing characters") << "mqtt_pass"
                                                          << "p;a\ns#s" << true;
    }
    void settingValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        const device_vocabulary::Setting *rule = device_vocabulary::find_setting(key);
        // Stops the row when the key is unknown, before the pointer is dereferenced below.
        QVERIFY(rule);
        // problem() returns a description of what is wrong, and an empty one means that the value
        // is accepted.
        QCOMPARE(setting_rules::problem(*rule, value).isEmpty(), accepted);
    }
};

// Provides a main() with a core application and no GUI, so the test runs without a display. The
// .moc file is included after it because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestCliDevices)
#include "test_cli_devices.moc"
