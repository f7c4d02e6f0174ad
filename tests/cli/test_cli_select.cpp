#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include "cli_rig.h"
#include "command_line.h"
#include "exit_status.h"
#include "port_selection.h"

namespace {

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
    const QString path = dir.filePath(QStringLiteral("usb-Zelvo_StationZelvo_%1-if00").arg(serial));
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
        QTest::newRow("by-path link") << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"
                                      << "";
        QTest::newRow("no product") << "usb-Zelvo_SIM0001-if00"
                                    << "";
        QTest::newRow("no interface") << "usb-Zelvo_StationZelvo_SIM0001"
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
        QCOMPARE(rig.run({"info", "--json", "-p", dir.filePath("usb-*"), "-p", a}), exit_status::OK);
        // The link named twice (by the pattern and by itself) is one device.
        QCOMPARE(device_ports(rig.json()), QStringList({a, b}));
        QCOMPARE(rig.device(2).commands(), QStringList());
    }

    void patternMatchingNothing_exitsThreeAndSendsNothing()
    {
        CliRig rig;
        QTemporaryDir dir;
        const QString pattern = dir.filePath("usb-*");
        QCOMPARE(rig.run({"info", "-p", rig.port(), "-p", pattern}), exit_status::NO_LINK);
        QCOMPARE(rig.err_lines().last(),
                 QStringLiteral("zelvo-cli: no port matches %1 (see zelvo-cli ports)").arg(pattern));
        QCOMPARE(rig.requests_seen(), 0);
    }

    void serial_picksThePortWithThatSerialNumber()
    {
        CliRig rig(3);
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
            rig.environment.default_ports = {empty};
            QCOMPARE(rig.run({"info", "--json", "-p", rig.port(0)}), exit_status::OK);
            QCOMPARE(device_ports(rig.json()), QStringList{rig.port(0)});
        }
        {
            CliRig rig(2);
            rig.environment.default_ports = {empty};
            QCOMPARE(rig.run({"info", "--json", "--serial", "ZELVO-SIM-1"}), exit_status::OK);
            QCOMPARE(device_ports(rig.json()), QStringList{rig.port(1)});
        }
        CliRig rig;
        rig.environment.default_ports = {empty};
        QCOMPARE(rig.run({"info"}), exit_status::NO_LINK);
        QCOMPARE(rig.err_lines().last(),
                 QStringLiteral("zelvo-cli: no port matches %1 (from ZELVO_PORT) (see zelvo-cli ports)").arg(empty));
        QCOMPARE(rig.requests_seen(), 0);
    }

    void environmentValue_splitsOnBlanks()
    {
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
        QCOMPARE(rig.run({"backup", "-p", links.filePath("usb-*"), out.path()}), exit_status::OK);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList({"SNA.json", "SNB.json"}));
    }
};

QTEST_GUILESS_MAIN(TestCliSelect)
#include "test_cli_select.moc"
