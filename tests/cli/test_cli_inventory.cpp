/*
 * Runs the command line's set and restore commands with --inventory against the simulated devices
 * of a CliRig, and checks how the rows of a CSV file are matched to devices and judged. Each test
 * writes its input into one shared temporary directory, builds a new rig, runs a command, and then
 * compares the exit status, the output and the request count or the settings the devices ended
 * with. The refusal tests take their cases from data tables and expect a request count of zero, so
 * a file has to be judged whole before the first byte goes out. The remaining tests follow values
 * from the command line, a template and the rows down to each device, and look for the password in
 * whatever was printed.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "cli_rig.h"
#include "exit_status.h"

namespace {

// The password put into CSV cells. The tests search the whole output for it, so it has to be text
// that no message would hold for another reason.
const QString SECRET = QStringLiteral("Zq-s3cr3t-77");

// Has no mqtt_pass, so a password found on a device after the restore can only come from its
// inventory row. The mqtt_client here is meant to be replaced by the rows, while broker and
// mqtt_user have to come through unchanged.
QByteArray template_backup()
{
    return QJsonDocument(QJsonObject{{"format_version", 1},
                                     {"device", "StationZelvo"},
                                     {"firmware_version", "1.2.3"},
                                     {"settings", QJsonObject{{"mode", "MQTT"},
                                                              {"transport", "TCP"},
                                                              {"dhcp", "off"},
                                                              {"ip", "10.1.2.3"},
                                                              {"gateway", "10.1.2.1"},
                                                              {"netmask", "255.255.0.0"},
                                                              {"port", "4000"},
                                                              {"broker", "mqtt.example.org"},
                                                              {"mqtt_client", "template"},
                                                              {"mqtt_user", "operator"}}}})
        .toJson();
}

} // namespace

class TestCliInventory : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Returns the full path, ready for the command line. A file that cannot be written ends the
    // whole test program through qFatal, since the caller has no way to go on without it.
    QString file(const QString &name, const QByteArray &bytes,
                 QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
    {
        const QString path = dir.filePath(name);
        // The data-driven tests write the same name once per row, so the previous file goes first,
        // together with its mode. The result is ignored because the first time there is nothing to
        // remove.
        QFile::remove(path);
        // The mode is set after the content is written and does not depend on the umask, so the
        // 0644 that one test asks for is exactly what the command line finds.
        if (!write_file(path, bytes) || !QFile::setPermissions(path, mode))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // Whatever is wrong, with the file or with the devices it is for, nothing goes to any device.
    void refused_beforeAnythingIsSent_data()
    {
        QTest::addColumn<QByteArray>("csv");
        // When true, both ports report ZELVO-SIM-0; otherwise the rig's own serial numbers stand.
        QTest::addColumn<bool>("same_serial");
        QTest::addColumn<QString>("error");
        QTest::newRow("first column") << QByteArray("mac,ip\nZELVO-SIM-0,10.0.0.1\n") << false
                                      << ":1: column 1: 'mac' is not serial or port, which the first column must be";
        QTest::newRow("unknown column") << QByteArray("serial,colour\nZELVO-SIM-0,red\nZELVO-SIM-1,blue\n") << false
                                        << ":1: column 2: unknown setting 'colour'";
        QTest::newRow("read-only column") << QByteArray("serial,version\nZELVO-SIM-0,1\nZELVO-SIM-1,2\n") << false
                                          << ":1: column 2: version is read only";
        // The header is judged without any row below it. The place is the second ip, column 3, and
        // the text points back to the first one, column 2.
        QTest::newRow("column twice") << QByteArray("serial,ip,ip\n") << false << ":1: column 3: ip again (column 2)";
        QTest::newRow("duplicate serial")
            << QByteArray("serial,ip\nZELVO-SIM-0,10.0.0.1\nZELVO-SIM-1,10.0.0.2\nZELVO-SIM-0,10.0.0.3\n") << false
            << ":4: column 1 (serial): ZELVO-SIM-0 again (line 2)";
        // The 300 does not fit an IPv4 octet. The expected text ends after the place, so the
        // wording of the reason is left open here.
        QTest::newRow("bad value") << QByteArray("serial,ip\nZELVO-SIM-0,10.0.0.1\nZELVO-SIM-1,10.0.0.300\n") << false
                                   << ":3: column 2 (ip): ";
        // A quoted line break moves the lines on: the place is where the field starts.
        QTest::newRow("bad value after a quoted line break")
            << QByteArray("serial,mqtt_user,port\nZELVO-SIM-0,\"two\r\nlines\",4000\n") << false
            << ":2: column 2 (mqtt_user): ";
        QTest::newRow("line after a quoted line break")
            << QByteArray("serial,mqtt_client,port\nZELVO-SIM-0,\"a, \"\"b\"\"\",4000\nZELVO-SIM-1,b,70000\n") << false
            << ":3: column 3 (port): ";
        QTest::newRow("unclosed quote") << QByteArray("serial,ip\n\"ZELVO-SIM-0,10.0.0.1\n") << false << ":2: ";
        QTest::newRow("quote in a bare field") << QByteArray("serial,ip\nZELVO-\"SIM-0,10.0.0.1\n") << false << ":2: ";
        QTest::newRow("short row") << QByteArray("serial,ip\nZELVO-SIM-0\n") << false
                                   << ":2: 1 fields, the header has 2";
        // The byte 0xFF cannot occur in UTF-8, so the row fails before its value is looked at.
        QTest::newRow("not UTF-8") << QByteArray("serial,ip\nZELVO-\xff,10.0.0.1\n") << false << ":2: ";
        QTest::newRow("no header") << QByteArray("") << false << ": no header row";
        // The file itself is well formed; it fails against the two ports of the command, the
        // second of which has no row. No line is at fault, so the error carries no line number.
        QTest::newRow("device without a row")
            << QByteArray("serial,ip\nZELVO-SIM-0,10.0.0.1\n") << false << ": no row for USB serial number ZELVO-SIM-1";
        QTest::newRow("two devices, one serial number") << QByteArray("serial,ip\nZELVO-SIM-0,10.0.0.1\n") << true
                                                        << " have the same USB serial number ZELVO-SIM-0";
    }

    // The mode=MQTT on the command line is valid, so a failure comes from the inventory or from
    // the devices it is matched with. Both ports are given in each case, which lets the request
    // count cover a device whose own row is good.
    void refused_beforeAnythingIsSent()
    {
        QFETCH(QByteArray, csv);
        QFETCH(bool, same_serial);
        QFETCH(QString, error);
        const QString path = file("refused.csv", csv);
        CliRig rig(2);
        // The ports have to be replaced before run(), which looks up the serial numbers.
        if (same_serial)
            rig.set_ports(
                {CliRig::port_info(rig.port(0), "ZELVO-SIM-0"), CliRig::port_info(rig.port(1), "ZELVO-SIM-0")});
        QCOMPARE(rig.run({"set", "-p", rig.port(0), "-p", rig.port(1), "--inventory", path, "mode=MQTT"}),
                 exit_status::FAILED);
        const QString last = rig.err_lines().last();
        QVERIFY2(last.startsWith("zelvo-cli: " + path) && last.contains(error), qPrintable(last));
        QCOMPARE(rig.requests_seen(), 0);
    }

    // A file that holds a password may have it in any cell of a row whose columns are out of
    // order: an error then names the line and the column, never the cell.
    void refused_quotesNoCellOfAFileWithAPassword_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("error"); // after the file's path
        // The address and the password have changed places under the header, so the ip column
        // holds the password. Quoting the bad value, as is usual, would print it.
        QTest::newRow("address column") << QByteArray("serial,mqtt_pass,ip\nZELVO-SIM-0,10.0.0.1,hunter2secret\n")
                                        << ":2: column 3 (ip): the value must be an IPv4 address or empty";
        QTest::newRow("port column") << QByteArray("serial,port,mqtt_pass\nZELVO-SIM-0,hunter2secret,4000\n")
                                     << ":2: column 2 (port): the value is not a port number from 1 to 65535";
        QTest::newRow("choice column") << QByteArray("serial,mode,mqtt_pass\nZELVO-SIM-0,hunter2secret,MQTT\n")
                                       << ":2: column 2 (mode): the value is not MOAS or MQTT";
        QTest::newRow("broker column") << QByteArray("serial,broker,mqtt_pass\nZELVO-SIM-0,hunter2 secret,b\n")
                                       << ":2: column 2 (broker): the value is not a host name or address with an "
                                          "optional :port";
        // The text after the colon is taken as the port. Neither half may be quoted, as both are
        // parts of the password.
        QTest::newRow("broker column, after a colon")
            << QByteArray("serial,broker,mqtt_pass\nZELVO-SIM-0,hunter:2secret,b\n")
            << ":2: column 2 (broker): the value has no port number from 1 to 65535 after its ':'";
        // Here the password stands in the key column. The duplicate is described by its line
        // instead of by its value, unlike the "ZELVO-SIM-0 again" of a file without a password
        // column.
        QTest::newRow("key column twice") << QByteArray("serial,mqtt_pass\nhunter2secret,a\nhunter2secret,b\n")
                                          << ":3: column 1 (serial): the same as line 2";
        // Without a header nothing tells which cell is a password, so the cell is left out of the
        // message.
        QTest::newRow("no header: a row of values first") << QByteArray("hunter2secret,10.0.0.1\n")
                                                          << ":1: column 1: not serial or port, which the first "
                                                             "column must be";
        // The counterpart of the cases above: with no mqtt_pass column the bad cell is quoted,
        // which shows that the silence depends on the file's columns.
        QTest::newRow("no password in the file: the cell is quoted")
            << QByteArray("serial,ip\nZELVO-SIM-0,hunter2secret\n")
            << ":2: column 2 (ip): 'hunter2secret' must be an IPv4 address or empty";
    }

    // Compares the whole last line, not a part of it, so a cell added anywhere in the message
    // fails the test.
    void refused_quotesNoCellOfAFileWithAPassword()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, error);
        const QString path = file("secret.csv", csv);
        CliRig rig;
        QCOMPARE(rig.run({"set", "-p", rig.port(), "--inventory", path, "mode=MQTT"}), exit_status::FAILED);
        QCOMPARE(rig.err_lines().last(), "zelvo-cli: " + path + error);
        // Leaves out the one case whose expected error quotes the cell. The search is for "hunter"
        // because some cells break the password up after it, and "secret" would match the file's
        // own name, secret.csv.
        if (!error.contains("hunter2"))
            QVERIFY2(!(rig.out() + rig.err()).contains("hunter"), qPrintable(rig.err()));
        QCOMPARE(rig.requests_seen(), 0);
    }

    // The file starts with a UTF-8 byte order mark and has CRLF line ends, and the first column
    // must still be read as serial. Its rows are in the reverse order of the ports, so matching by
    // position instead of by serial number would swap the values.
    void set_eachDeviceGetsItsRowOnTopOfTheCommandLine()
    {
        // Quoted commas and doubled quotes are values; an empty cell leaves the common value.
        const QString path = file("set.csv", "\xEF\xBB\xBFserial,mqtt_client,ip\r\n"
                                             "ZELVO-SIM-1,\"st, \"\"one\"\"\",\r\n"
                                             "ZELVO-SIM-0,zero,10.0.0.9\r\n");
        CliRig rig(2);
        QCOMPARE(rig.run({"set", "-p", rig.port(0), "-p", rig.port(1), "--inventory", path, "ip=10.0.0.1",
                          "mqtt_client=common", "--no-save"}),
                 exit_status::OK);
        QCOMPARE(rig.device(0).config("mqtt_client"), QStringLiteral("zero"));
        QCOMPARE(rig.device(0).config("ip"), QStringLiteral("10.0.0.9"));
        QCOMPARE(rig.device(1).config("mqtt_client"), QStringLiteral("st, \"one\""));
        QCOMPARE(rig.device(1).config("ip"), QStringLiteral("10.0.0.1"));
    }

    void restore_templateWithRowsByPort()
    {
        CliRig rig(2);
        const QString backup = file("template.json", template_backup());
        // The three values go in with one arg() call, which replaces the markers in a single pass,
        // so a % inside a port name or the password would not be taken for a marker.
        const QString path = file("ports.csv", QStringLiteral("port,mqtt_client,mqtt_pass\n%1,north,%3\n%2,south,\n")
                                                   .arg(rig.port(0), rig.port(1), SECRET)
                                                   .toUtf8());
        QVERIFY2(rig.run({"restore", "-p", rig.port(0), "-p", rig.port(1), "--inventory", path, backup})
                     == exit_status::OK,
                 qPrintable(rig.err()));
        // Neither setting has a column in the inventory, so both devices must hold the template's
        // value.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(rig.device(i).saved_config("broker"), QStringLiteral("mqtt.example.org"));
            QCOMPARE(rig.device(i).saved_config("mqtt_user"), QStringLiteral("operator"));
        }
        QCOMPARE(rig.device(0).saved_config("mqtt_client"), QStringLiteral("north"));
        QCOMPARE(rig.device(0).saved_config("mqtt_pass"), SECRET);
        QCOMPARE(rig.device(1).saved_config("mqtt_client"), QStringLiteral("south"));
        QVERIFY(!(rig.out() + rig.err()).contains(SECRET));
        // Kept private, the file holding the password draws no warning.
        QVERIFY2(!rig.err().contains("warning"), qPrintable(rig.err()));
    }

    void check_judgesTheFilesWithoutAnyDevice()
    {
        // Both runs below do without -p: --check judges the files alone, so the serial number SN1
        // need not belong to any device.
        const QString backup = file("template.json", template_backup());
        // Its name holds a placeholder of the warning's own line: the advice must name this file.
        const QString readable =
            file("readable%2.csv", QStringLiteral("serial,mqtt_pass\nSN1,%1\n").arg(SECRET).toUtf8(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        CliRig rig;
        QCOMPARE(rig.run({"restore", "--check", "--inventory", readable, backup}), exit_status::OK);
        QCOMPARE(rig.requests_seen(), 0);
        QVERIFY2(rig.out().contains("checked: nothing was sent to any device"), qPrintable(rig.out()));
        // One arg() call fills both %1 markers and does not look again at the text it put in, so
        // the %2 in the file's name survives in the expected line. Read and write for the owner
        // plus read for group and others is 0644.
        QVERIFY2(rig.err().contains(
                     QStringLiteral("warning: %1 holds mqtt_pass and others may read it (mode 0644); chmod 600 %1\n")
                         .arg(readable)),
                 qPrintable(rig.err()));
        QVERIFY(!(rig.out() + rig.err()).contains(SECRET));

        // A rig of its own keeps the output and request count of this run apart from those of the
        // run above.
        CliRig bad;
        const QString broken = file("broken.csv", "serial,ip\nSN1,nowhere\n");
        QCOMPARE(bad.run({"set", "--check", "--inventory", broken}), exit_status::FAILED);
        QVERIFY(bad.err_lines().last().contains(broken + ":2: column 2 (ip): "));
        QCOMPARE(bad.requests_seen(), 0);
    }
};

// Runs the tests under QCoreApplication, without a display. The moc include below is needed
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestCliInventory)
#include "test_cli_inventory.moc"
