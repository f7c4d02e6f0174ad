/*
 * Checks how the command line turns patterns, USB serial numbers and default ports into the list
 * of devices to run on, and what it prints when that fails. The table-driven tests call the
 * port_selection helpers directly, while the end-to-end ones run commands through a CliRig and
 * compare exit status, the JSON "devices" array and error lines. What the simulated devices
 * received is checked as well, since an unselected port, or a run refused early, must leave them
 * untouched. Rigs and temporary folders are local to a test, so no state passes from one to the
 * next.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "cli_rig.h"
#include "command_line.h"
#include "exit_status.h"
#include "port_selection.h"

namespace {

// Keeps the order of the report, so comparing the result also checks the order in which devices
// were selected. A document without a "devices" array gives an empty list.
QStringList device_ports(const QJsonObject &document)
{
    QStringList ports;
    for (const QJsonValue &device : document["devices"].toArray())
        ports.append(device["port"].toString());
    return ports;
}

// A udev-style link to the device's pseudo-terminal, as /dev/serial/by-id holds them.
QString link_to(const QTemporaryDir &dir, const QString &serial, const QString &target)
{
    // Serial SNA becomes usb-Zelvo_StationZelvo_SNA-if00, the shape from which the serial number
    // can be read back.
    const QString path = dir.filePath(QStringLiteral("usb-Zelvo_StationZelvo_%1-if00").arg(serial));
    // QFile::link fails if the name already exists, so a serial can be used once per folder.
    // QVERIFY cannot be used here because it returns without a value.
    if (!QFile::link(target, path))
        qFatal("cannot link %s", qPrintable(path));
    return path;
}

} // namespace

class TestCliSelect : public QObject
{
    Q_OBJECT

private slots:
    void serialFromLinkName_data()
    {
        // Qt Test runs the slot of the same name once per row. An empty expected serial means the
        // name must not be recognised.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("serial");
        QTest::newRow("by-id path") << "/dev/serial/by-id/usb-Zelvo_StationZelvo_SIM0001-if00"
                                    << "SIM0001";
        // udev turns spaces into '_': the serial number is what follows the last one.
        QTest::newRow("product with spaces") << "usb-FTDI_FT232R_USB_UART_A1B2C3-if00"
                                             << "A1B2C3";
        QTest::newRow("second interface") << "usb-Zelvo_StationZelvo_X9-if01"
                                          << "X9";
        QTest::newRow("system name") << "/dev/ttyACM0"
                                     << "";
        // The file name holds "usb-" only further in, so finding it somewhere in the name is not
        // enough.
        QTest::newRow("by-path link") << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"
                                      << "";
        // SIM0001 does follow the last '_', but with no product between vendor and serial the name
        // is still refused.
        QTest::newRow("no product") << "usb-Zelvo_SIM0001-if00"
                                    << "";
        QTest::newRow("no interface") << "usb-Zelvo_StationZelvo_SIM0001"
                                      << "";
        // In a regular expression '$' also matches before a final line end, so this row demands a
        // match to the very end of the name.
        QTest::newRow("a line end after the interface") << "usb-Zelvo_StationZelvo_SIM0001-if00\n"
                                                        << "";
    }

    void serialFromLinkName()
    {
        QFETCH(QString, path);
        QFETCH(QString, serial);
        QCOMPARE(port_selection::serial_from_link_name(path), serial);
    }

    void isPattern_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pattern");
        QTest::newRow("star") << "/dev/serial/by-id/usb-*" << true;
        QTest::newRow("question mark") << "ttyACM?" << true;
        QTest::newRow("bracket") << "ttyUSB[0-3]" << true;
        QTest::newRow("name") << "ttyACM0" << false;
        // A URL is passed on as written, whatever it holds.
        QTest::newRow("tcp URL") << "tcp://host:4001?x*" << false;
        // The brackets of an IPv6 address must not be read as a character set.
        QTest::newRow("rfc2217 URL") << "rfc2217://[::1]:4001" << false;
    }

    void isPattern()
    {
        QFETCH(QString, text);
        QFETCH(bool, pattern);
        QCOMPARE(port_selection::is_pattern(text), pattern);
    }

    void pattern_runsOnEachDeviceItMatches_skipsWhatIsNoDevice()
    {
        CliRig rig(3);
        QTemporaryDir dir;
        const QString a = link_to(dir, "SNA", rig.port(0));
        const QString b = link_to(dir, "SNB", rig.port(1));
        // Not a character device: a pattern over a folder passes over it.
        QVERIFY(write_file(dir.filePath("usb-Zelvo_StationZelvo_FILE-if00"), "x"));
        // The pattern matches three names: the plain file is passed over, and the links to devices
        // 0 and 1 remain.
        QCOMPARE(rig.run({"info", "--json", "-p", dir.filePath("usb-*"), "-p", a}), exit_status::OK);
        // The link named twice (by the pattern and by itself) is one device.
        QCOMPARE(device_ports(rig.json()), QStringList({a, b}));
        // Device 2 has no link in the folder, so nothing may have been sent to it.
        QCOMPARE(rig.device(2).commands(), QStringList());
    }

    void patternMatchingNothing_exitsThreeAndSendsNothing()
    {
        CliRig rig;
        QTemporaryDir dir;
        const QString pattern = dir.filePath("usb-*");
        // The usable port comes first on purpose: a run that opened ports while still resolving
        // the rest would already have sent it a request.
        QCOMPARE(rig.run({"info", "-p", rig.port(), "-p", pattern}), exit_status::NO_LINK);
        QCOMPARE(rig.err_lines().last(),
                 QStringLiteral("zelvo-cli: no port matches %1 (see zelvo-cli ports)").arg(pattern));
        QCOMPARE(rig.requests_seen(), 0);
    }

    void serial_picksThePortWithThatSerialNumber()
    {
        CliRig rig(3);
        // Asked for in reverse, 2 before 0, to show that the report follows the command line and
        // not the system's list.
        QCOMPARE(rig.run({"info", "--json", "--serial", "ZELVO-SIM-2", "--serial", "ZELVO-SIM-0"}), exit_status::OK);
        QCOMPARE(device_ports(rig.json()), QStringList({rig.port(2), rig.port(0)}));
        QCOMPARE(rig.device(1).commands(), QStringList());

        CliRig other;
        QCOMPARE(other.run({"info", "--serial", "NOPE"}), exit_status::NO_LINK);
        QCOMPARE(other.err_lines().last(),
                 QStringLiteral("zelvo-cli: no port with USB serial number NOPE (see zelvo-cli ports)"));
    }

    void environment_namesThePortsOnlyWhenNoneAreGiven()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath("none-*");
        {
            CliRig rig(2);
            rig.environment.default_ports = {rig.port(1)};
            QCOMPARE(rig.run({"info", "--json"}), exit_status::OK);
            QCOMPARE(device_ports(rig.json()), QStringList{rig.port(1)});
        }
        {
            CliRig rig(2);
            // If this pattern were looked at, the run would end with NO_LINK; OK shows that -p
            // sets the default aside.
            rig.environment.default_ports = {empty};
            QCOMPARE(rig.run({"info", "--json", "-p", rig.port(0)}), exit_status::OK);
            QCOMPARE(device_ports(rig.json()), QStringList{rig.port(0)});
        }
        {
            CliRig rig(2);
            // The same proof for --serial, which also counts as naming a port.
            rig.environment.default_ports = {empty};
            QCOMPARE(rig.run({"info", "--json", "--serial", "ZELVO-SIM-1"}), exit_status::OK);
            QCOMPARE(device_ports(rig.json()), QStringList{rig.port(1)});
        }
        {
            // A bad URL there is a usage error too, before any of its ports is opened.
            CliRig rig;
            rig.environment.default_ports = {rig.port(), "tcp://station-3"};
            QCOMPARE(rig.run({"set", "mode=MQTT"}), exit_status::USAGE);
            QCOMPARE(rig.err_lines(), QStringList{"zelvo-cli: tcp://station-3: no port after the host (HOST:PORT) "
                                                  "(from ZELVO_PORT) (see 'zelvo-cli help set')"});
            QCOMPARE(rig.requests_seen(), 0);
        }
        CliRig rig;
        // With no port on the command line the same pattern now counts, and the error says where
        // it came from.
        rig.environment.default_ports = {empty};
        QCOMPARE(rig.run({"info"}), exit_status::NO_LINK);
        QCOMPARE(rig.err_lines().last(),
                 QStringLiteral("zelvo-cli: no port matches %1 (from ZELVO_PORT) (see zelvo-cli ports)").arg(empty));
        QCOMPARE(rig.requests_seen(), 0);
    }

    void environmentValue_splitsOnBlanks()
    {
        // Leading, trailing and repeated blanks give no empty entries, and the pattern stays
        // unexpanded at this stage.
        QCOMPARE(command_line::default_ports(QStringLiteral("  ttyACM0\t/dev/serial/by-id/usb-*  tcp://h:1 ")),
                 QStringList({"ttyACM0", "/dev/serial/by-id/usb-*", "tcp://h:1"}));
        QCOMPARE(command_line::default_ports(QStringLiteral(" ")), QStringList());
    }

    void unlistedNode_takesItsSerialNumberFromTheLinkName()
    {
        CliRig rig(2);
        // The system lists neither pseudo-terminal: only the link names say who they are.
        rig.set_ports({});
        QTemporaryDir links;
        QTemporaryDir out;
        link_to(links, "SNA", rig.port(0));
        link_to(links, "SNB", rig.port(1));
        // Backup files are named after the serial number, so SNA.json can only come from the link
        // usb-Zelvo_StationZelvo_SNA-if00.
        QCOMPARE(rig.run({"backup", "-p", links.filePath("usb-*"), out.path()}), exit_status::OK);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList({"SNA.json", "SNB.json"}));
    }

    void namesFromTheSystemAndCellsOfFiles_reachTheTerminalEscaped()
    {
        // Link names that would set the terminal's title, clear it and make it blink: two names
        // of one device (the second skipped as the same device) and a silent one that fails.
        CliRig rig(2);
        // This device never answers, which brings a device name into the error output too.
        rig.device(1).set_model_enabled(false);
        QTemporaryDir links;
        const QString red = links.filePath("zelvo\x1b[31mred");
        const QString blink = links.filePath("zelvo\x1b[5mblink");
        // Links to the same device as red. In byte order '[' comes before ']', so red sorts first
        // and this one is reported as the duplicate.
        const QString title = links.filePath("zelvo\x1b]0;owned\x07\x1b[2J");
        QVERIFY(QFile::link(rig.port(0), red));
        QVERIFY(QFile::link(rig.port(1), blink));
        QVERIFY(QFile::link(rig.port(0), title));
        // One silent device is enough to fail the run, although the other one answers.
        QCOMPARE(rig.run({"get", "mode", "-p", links.filePath("zelvo*")}), exit_status::FAILED);
        // Builds the expected escaped form, in which the single ESC byte becomes the four
        // characters \x1B. The name is taken by value because replace() changes it in place.
        const auto shown = [](QString name) { return name.replace("\x1b", "\\x1B").replace("\x07", "\\x07"); };
        const QString all = rig.out() + rig.err();
        // Percent-encoded so that a failing check does not itself send the control characters to
        // the terminal.
        QVERIFY2(!all.contains(QChar(0x1b)) && !all.contains(QChar(0x07)),
                 qPrintable(all.toUtf8().toPercentEncoding()));
        QVERIFY2(rig.out().split('\n').contains(shown(red) + ": mode=MOAS"), qPrintable(rig.out()));
        QVERIFY2(rig.err_lines().contains(shown(title) + ": same device as " + shown(red) + ", skipped"),
                 qPrintable(rig.err()));
        QVERIFY2(rig.err_lines().contains(shown(blink) + ": error: no answer to the device type query"),
                 qPrintable(rig.err()));
        // The name is escaped for the expression because its backslash and bracket would otherwise
        // be read as syntax.
        QVERIFY2(rig.out().contains(
                     QRegularExpression("\n" + QRegularExpression::escape(shown(blink)) + R"(\s+error: no answer)")),
                 qPrintable(rig.out()));

        // A cell of a file, and the file's own name, quoted in a refusal.
        QTemporaryDir files;
        const QString inventory = files.filePath("boards\x1b[2J.csv");
        QVERIFY(write_file(inventory, "serial,ip\nZELVO-SIM-0,\x1b]0;owned\x07\n"));
        CliRig refused;
        QCOMPARE(refused.run({"set", "-p", refused.port(), "--inventory", inventory}), exit_status::FAILED);
        QCOMPARE(refused.err_lines(), QStringList{"zelvo-cli: " + shown(inventory)
                                                  + ":2: column 2 (ip): '\\x1B]0;owned\\x07' must be an IPv4 "
                                                    "address or empty"});
        // The inventory is refused as a whole before the port receives a request.
        QCOMPARE(refused.requests_seen(), 0);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCliSelect)
#include "test_cli_select.moc"
