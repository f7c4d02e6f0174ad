/*
 * Runs one command per row against a simulated device with a single fault, and checks the status,
 * the expected pieces of text and that the password does not appear. The fault's name links the
 * parts: a row carries it, and prepare() turns it into either a hook that replaces an answer or
 * bytes that are waiting before the run. fault() first gives the device its password, then
 * installs the fault, fills in the real port and file, and runs the command. A new fault needs a
 * branch in prepare() as well as its rows, since an unknown name aborts the program.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "cli_rig.h"
#include "exit_status.h"

namespace {

// A password no output may show, and its Base64 as it travels.
const QString SECRET = QStringLiteral("Zq-s3cr3t-77");

// Used both to build the dumps and to search the output, so the two cannot drift apart when the
// password is changed.
QString secret_base64()
{
    return QString::fromLatin1(SECRET.toUtf8().toBase64());
}

// The dump's items after the read-only ones: a dump without them makes info ask for the version.
QByteArray settings_only(const QByteArray &dump)
{
    // Cuts at the first "mode=", so the version and other items before it are dropped and the rest
    // stays unchanged, including the end marker.
    return dump.mid(dump.indexOf("mode="));
}

void answer_command(SimulatedDevice &device, const QString &command, const Reply &answer)
{
    // The hook keeps copies of the command and the answer, since it is called after this function
    // has returned. The text has to match completely, and each such request gets the same answer;
    // the others go to the normal model.
    device.set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        if (request.kind == Request::Text && request.command == command)
            return answer;
        return model();
    });
}

// Puts the fault the row names on the device (whose own dumps disclose the password).
void prepare(const QString &fault, SimulatedDevice &device)
{
    // A well-formed dump that serves as stale data: complete and valid in itself, but arriving
    // where another answer is expected.
    const QByteArray dump = dump_with(";", secret_base64());
    // In the names, \\r\\n is a backslash and a letter, so that they stay readable in the test's
    // output. The row has to spell them the same way; the real line break is only in the bytes
    // sent.
    if (fault == "separator '; '")
        answer_command(device, "config?", reply::bytes(dump_with("; ", secret_base64())));
    else if (fault == "separator ';\\r\\n'")
        answer_command(device, "config?", reply::bytes(dump_with(";\r\n", secret_base64())));
    else if (fault == "leftover ok;")
        device.inject("ok;\r\n"); // an interrupted test's completion, after the run ended
    else if (fault == "leftover dump")
        device.inject(dump);
    else if (fault == "late dump answers the save")
        answer_command(device, "save", reply::bytes(dump));
    else if (fault == "late dump answers the test start")
        answer_command(device, "diag=walk", reply::bytes(dump));
    else if (fault == "late dump answers the version")
        answer_command(device, "version?", reply::bytes(dump));
    else if (fault == "dump cut in the password, its rest answering the next request") {
        // The rest comes after the dump's fixed wait, during the version query.
        const QByteArray text = settings_only(dump);
        // "mqtt_pass=" has 10 characters, so adding 16 puts the cut 6 characters into the value.
        // The 12 bytes of SECRET make 16 Base64 characters, which leaves 10 for the second part.
        const qsizetype cut = text.indexOf("mqtt_pass=") + 16;
        // Neither part holds the whole Base64 text, and the second does not begin with the item's
        // name, so nothing in it marks it as a password.
        answer_command(device, "config?", Reply{{0, text.left(cut), false}, {700, text.mid(cut), false}});
    } else if (fault == "a ';' lost before the password")
        answer_command(device, "config?",
                       reply::bytes(QByteArray(dump).replace("operator;mqtt_pass", "operatormqtt_pass")));
    else if (fault == "late pong")
        device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            // A ping waits 300 ms and its pong takes 350, so it arrives 50 ms too late, when the
            // next ping may already be waiting.
            return request.command == "ping?" ? reply::delayed(model(), 350) : model();
        });
    else
        qFatal("unknown fault %s", qPrintable(fault));
}

// A backup of what dump_with() describes, the password included.
QByteArray backup_of_the_dump()
{
    // Eleven settings, the number fault() also expects in a saved backup. The password stands here
    // in clear, whereas it travels to and from the device as Base64.
    const QJsonObject settings{{"mode", "MQTT"},          {"transport", "TCP"},           {"dhcp", "off"},
                               {"ip", "10.1.2.3"},        {"gateway", "10.1.2.1"},        {"netmask", "255.255.0.0"},
                               {"port", "4000"},          {"broker", "mqtt.example.org"}, {"mqtt_client", "station-7"},
                               {"mqtt_user", "operator"}, {"mqtt_pass", SECRET}};
    return QJsonDocument(QJsonObject{{"format_version", 1},
                                     {"device", "StationZelvo"},
                                     {"firmware_version", "1.2.3"},
                                     {"settings", settings}})
        .toJson();
}

} // namespace

// zelvo-cli against one fault of the simulated device per row: the exit status and lines the
// tool must give, and in no row any output (standard output, standard error, the JSON) holding
// the password or its Base64, although every dump the device sends discloses it.
class TestCliFaults : public QObject
{
    Q_OBJECT

private slots:
    void fault_data()
    {
        // `shown` lists pieces that must all appear, in any order and on either stream, so a row
        // fixes only what matters for its fault.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("arguments"); // "PORT" and "FILE" stand for the device's port and a file
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("shown"); // each in standard output or error
        // The arguments are part of the row's name, because one fault is tried with several
        // commands and each row needs a name of its own.
        const auto row = [](const QString &fault, const QStringList &arguments, int status, const QStringList &shown) {
            QTest::newRow(qPrintable(fault + ": " + arguments.join(' '))) << fault << arguments << status << shown;
        };
        // The separators are harmless variations, so each command has to succeed as it does with a
        // plain ';'. The line breaks around the expected items also show that no space or carriage
        // return is left on a value.
        for (const QString separator : {"separator '; '", "separator ';\\r\\n'"}) {
            row(separator, {"get", "-p", "PORT"}, exit_status::OK, {"\nmode=MQTT\n", "\nmqtt_pass=****\n"});
            row(separator, {"get", "-p", "PORT", "--json"}, exit_status::OK,
                {"\"mode\":\"MQTT\"", "\"mqtt_pass\":\"****\""});
            row(separator, {"info", "-p", "PORT"}, exit_status::OK, {"\nmode=MQTT\n", "\nmqtt_pass=****\n"});
            row(separator, {"info", "-p", "PORT", "--json"}, exit_status::OK, {"\"mqtt_pass\":\"****\""});
            row(separator, {"backup", "-p", "PORT", "FILE"}, exit_status::OK, {"configuration saved to "});
            row(separator, {"set", "-p", "PORT", "mode=MQTT", "--verbose"}, exit_status::OK,
                {"1 setting(s) written, saved to flash and read back"});
            row(separator, {"restore", "-p", "PORT", "FILE"}, exit_status::OK, {"configuration restored from "});
        }
        // The stray completion is there before the first request. Taken for an answer, it would
        // displace the version here or end the walk test in the next row too early.
        row("leftover ok;", {"info", "-p", "PORT"}, exit_status::OK, {"device=StationZelvo\nversion=1.2.3\n"});
        row("leftover ok;", {"test", "-p", "PORT", "walk"}, exit_status::OK, {"walk test passed in "});
        row("leftover ok;", {"backup", "-p", "PORT", "FILE", "--json"}, exit_status::OK,
            {"\"firmware_version\":\"1.2.3\"", "\"password_included\":true"});
        row("leftover dump", {"test", "-p", "PORT", "walk"}, exit_status::OK, {"walk test passed in "});
        row("leftover dump", {"ping", "-p", "PORT", "-c", "2"}, exit_status::OK, {"2 pings, 2 answered"});
        // The first two pieces are the start and end of one quoted answer. They show that the dump
        // is reported with its password masked, without fixing what lies between.
        row("late dump answers the save", {"set", "-p", "PORT", "mode=MQTT", "--verbose"}, exit_status::FAILED,
            {"DEBUG save_config: response = 'version=1.2.3;", "mqtt_pass=****;config_end;'",
             "error: the device refused to save to flash"});
        row("late dump answers the save", {"set", "-p", "PORT", "mode=MQTT"}, exit_status::FAILED,
            {"error: the device refused to save to flash"});
        row("late dump answers the test start", {"test", "-p", "PORT", "walk"}, exit_status::FAILED,
            {"the device did not start the walk test (answered 'version=1.2.3;", "mqtt_pass=****;config_end;')"});
        row("late dump answers the test start", {"test", "-p", "PORT", "walk", "--json"}, exit_status::FAILED,
            {"mqtt_pass=****;config_end;"});
        row("late dump answers the version", {"backup", "-p", "PORT", "FILE", "--json"}, exit_status::OK,
            {"\"firmware_version\":\"1.2.3\"", "\"password_included\":true"});
        // The run fails, but the items received before the cut are still printed.
        row("dump cut in the password, its rest answering the next request", {"info", "-p", "PORT"},
            exit_status::FAILED, {"\nmode=MQTT\n", "warning: the configuration dump was cut"});
        row("dump cut in the password, its rest answering the next request", {"info", "-p", "PORT", "--json"},
            exit_status::FAILED, {"\"error\":\"the configuration dump was cut\""});
        // With the ';' gone, the password's item has become part of the user's value. Masking
        // therefore has to find the name inside a value, not only at the start of an item.
        row("a ';' lost before the password", {"get", "-p", "PORT"}, exit_status::FAILED,
            {"\nmqtt_user=operatormqtt_pass=****\n", "warning: the configuration dump was cut"});
        row("a ';' lost before the password", {"set", "-p", "PORT", "mqtt_user=operator"}, exit_status::FAILED,
            {"error: mqtt_user reads back as 'operatormqtt_pass=****', not 'operator'"});
        // Each pong comes after its ping's 0.3 s: none may be counted as the next ping's.
        row("late pong", {"ping", "-p", "PORT", "-c", "3"}, exit_status::FAILED,
            {"3 pings, 0 answered", "error: 3 of 3 pings unanswered"});
    }
    void fault()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, shown);
        QTemporaryDir dir;
        const QString file = dir.filePath("station.json");
        // Only restore needs a file to read. For backup the path is left free, so a file found
        // there afterwards was written by the tool.
        if (arguments.first() == "restore")
            QVERIFY(write_file(file, backup_of_the_dump()));
        CliRig rig;
        // Both calls are needed: without the second, the device's own dumps would mask the
        // password, and the search for it in the output would prove nothing.
        rig.device().set_config("mqtt_pass", SECRET);
        rig.device().set_dump_password_masked(false);
        prepare(fault, rig.device());
        // The anchors replace an argument only if it is the placeholder as a whole, so texts that
        // merely contain the word are left alone.
        arguments.replaceInStrings(QRegularExpression("^PORT$"), rig.port());
        arguments.replaceInStrings(QRegularExpression("^FILE$"), file);

        QCOMPARE(rig.run(arguments), status);
        // Joined so that one search covers both streams, for the expected pieces as well as for
        // the password.
        const QString all = rig.out() + rig.err();
        for (const QString &text : shown)
            QVERIFY2(all.contains(text), qPrintable(text + " not in:\n" + all));
        QVERIFY2(!all.contains(SECRET), qPrintable(all));
        QVERIFY2(!all.contains(secret_base64()), qPrintable(all));
        // A backup is the one place the password goes, and then a whole one.
        if (arguments.first() == "backup" && status == exit_status::OK) {
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            const QJsonObject settings = QJsonDocument::fromJson(saved.readAll())["settings"].toObject();
            // The count rules out a backup that lost an item or split one in two. The password
            // must be stored decoded, as restore is given it in backup_of_the_dump().
            QCOMPARE(settings.size(), 11);
            QCOMPARE(settings["mqtt_pass"].toString(), SECRET);
        }
    }
};

// A QCoreApplication is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCliFaults)
#include "test_cli_faults.moc"
