/*
 * Runs the command-line tool's info, get, set, backup and restore commands against simulated
 * devices and checks what both sides saw. A test builds a CliRig, prepares the device's model or a
 * hook that answers in its place, calls run(), then compares the exit status, the two output
 * streams, the JSON document and the commands the device received. Hooks and settings must be in
 * place before run(), since the device answers during that call. The model keeps running and saved
 * settings apart, which lets a test tell a written value from one that reached flash. One password
 * runs through many of the tests, and they also check that neither it nor its Base64 gets printed.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "cli_rig.h"
#include "dump_reader.h"
#include "exit_status.h"

namespace {

// A password no output may show, and its Base64 as it travels.
const QString SECRET = QStringLiteral("Zq-s3cr3t-77");

// The password has 12 bytes, so its Base64 is 16 characters with no padding. Tests use this to
// build the exact command the device should receive, to place cuts inside the value and to search
// the output for it.
QString secret_base64()
{
    return QString::fromLatin1(SECRET.toUtf8().toBase64());
}

// Answers the text command `command` with `answer` in the model's place; the model never
// sees it (so a setter answered here changes nothing).
void answer_command(SimulatedDevice &device, const QString &command, const QByteArray &answer)
{
    // The hook runs later, during run(), so it captures the command and the answer by value;
    // references to this function's parameters would be dangling by then. An empty answer plays a
    // device that stays silent.
    device.set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        // Both the kind and the exact text must match, so a setter is intercepted for one value
        // only: a hook on "mode=MQTT" lets "mode=MOAS" through to the model.
        if (request.kind == Request::Text && request.command == command)
            return reply::bytes(answer);
        return model();
    });
}

// The format is a QJsonValue rather than an int so that a test can pass a wrong number, or
// Undefined, which QJsonObject treats as no value and so leaves the key out of the file
// altogether.
QByteArray backup_json(const QJsonObject &settings, const QJsonValue &format = 1,
                       const QString &device = QStringLiteral("StationZelvo"))
{
    return QJsonDocument(QJsonObject{{"format_version", format},
                                     {"device", device},
                                     {"firmware_version", "1.2.3"},
                                     {"settings", settings}})
        .toJson();
}

// Ten settings, each valid and mqtt_pass deliberately absent, so a test that needs a password
// inserts it and a test of a bad file spoils just one entry. With a password added the count is
// 11, which the restore --check test expects in the summary.
QJsonObject good_settings()
{
    return {{"mode", "MQTT"},         {"transport", "TCP"},           {"dhcp", "off"},
            {"ip", "10.1.2.3"},       {"gateway", "10.1.2.1"},        {"netmask", "255.255.0.0"},
            {"port", "4000"},         {"broker", "mqtt.example.org"}, {"mqtt_client", "station-7"},
            {"mqtt_user", "operator"}};
}

// Whether anything the tool wrote holds the password or its Base64.
bool shows_secret(const CliRig &rig)
{
    // Both streams are joined because a leak into the error text counts as much as one into the
    // normal output.
    const QString all = rig.out() + rig.err();
    return all.contains(SECRET) || all.contains(secret_base64());
}

// Masking with 0777 drops the file type bits that stat reports in the same field, so the result
// compares directly with a mode such as 0600.
mode_t file_mode(const QString &path)
{
    // The keyword struct is needed because stat is also the name of the function called below. The
    // braces zero the struct, so a path that cannot be read gives mode 0 instead of leftover stack
    // contents.
    struct stat status
    {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 0777;
}

} // namespace

// Qt Test calls each private slot as a test of its own. A slot whose name ends in _data runs first
// and fills a table, then its partner runs once per row and reads the columns by name with QFETCH,
// so column names and types must agree in both. A failed QCOMPARE or QVERIFY returns from the slot
// at once, which is why anything that must be undone has to be undone before the checks.
class TestCliConfig : public QObject
{
    Q_OBJECT

private slots:
    // Checks the text and the JSON form separately, as the masking has to hold in both.
    void info_showsTypeVersionAndSettings_passwordMasked()
    {
        CliRig rig;
        rig.device().set_version(QStringLiteral("3.4.5"));
        rig.device().set_config(QStringLiteral("mqtt_pass"), SECRET);
        // The device is told to disclose its password, so the stars expected below can only come
        // from the tool. With a device that masks its own dump this test would prove nothing.
        rig.device().set_dump_password_masked(false);

        QCOMPARE(rig.run({"info", "-p", rig.port()}), exit_status::OK);
        const QStringList lines = rig.out().split('\n', Qt::SkipEmptyParts);
        // The first three lines pin the order as well as the values: device type, then version,
        // then the settings starting with mode.
        QCOMPARE(lines.mid(0, 3), QStringList({"device=StationZelvo", "version=3.4.5", "mode=MOAS"}));
        QVERIFY(lines.contains("mqtt_pass=****"));
        QVERIFY(!rig.out().contains(SECRET));

        CliRig json_rig;
        QCOMPARE(json_rig.run({"info", "-p", json_rig.port(), "--json"}), exit_status::OK);
        const QJsonObject data = json_rig.json()["devices"].toArray().first()["data"].toObject();
        QCOMPARE(data["device"].toString(), QStringLiteral("StationZelvo"));
        QCOMPARE(data["settings"].toObject()["port"].toString(), QStringLiteral("28050"));
        QCOMPARE(data["settings"].toObject()["mqtt_pass"].toString(), QStringLiteral("****"));
    }

    // Rows for get with named keys. The first asks for port before mode, the reverse of the order
    // in which the settings are written, so output that followed the device's order would fail.
    void get_keys_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two keys, in the order asked")
            << QStringList{"port", "mode"} << QStringList{"port=28050", "mode=MOAS"};
        QTest::newRow("a read-only key") << QStringList{"version"} << QStringList{"version=1.2.3"};
        QTest::newRow("the password, masked") << QStringList{"mqtt_pass"} << QStringList{"mqtt_pass=****"};
    }
    void get_keys()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, expected);
        CliRig rig;
        QCOMPARE(rig.run(QStringList{"get", "-p", rig.port()} + keys), exit_status::OK);
        QCOMPARE(rig.out().split('\n', Qt::SkipEmptyParts), expected);
    }

    void get_withoutKeys_listsEveryDumpKey()
    {
        CliRig rig;
        QCOMPARE(rig.run({"get", "-p", rig.port(), "--json"}), exit_status::OK);
        const QJsonObject data = rig.json()["devices"].toArray().first()["data"].toObject();
        // The count catches a key that is lost or added, which the check of one value below would
        // miss.
        QCOMPARE(data.size(), 13);
        QCOMPARE(data["broker"].toString(), QStringLiteral("192.168.1.50:1883"));
    }

    // Covers the whole path of a successful set: the probe, the setters, the save and the
    // read-back, compared as one exact list of commands so that an extra, missing or misplaced one
    // fails.
    void set_writesInSaveOrder_savesAndReadsBack()
    {
        CliRig rig;
        // The items are shuffled on purpose: the password comes first here and must be sent last.
        // The empty "ip=" must go out as a setter with no value and not be skipped as if nothing
        // had been asked.
        const QStringList items{"mqtt_pass=" + SECRET, "port=4000", "mode=MQTT", "dhcp=off", "ip="};
        QCOMPARE(rig.run(QStringList{"set", "-p", rig.port()} + items), exit_status::OK);
        // The form's order whatever the command line's; the password as Base64; then save and
        // the dump read back.
        QCOMPARE(rig.device().commands(), QStringList({"device?", "mode=MQTT", "dhcp=off", "ip=", "port=4000",
                                                       "mqtt_pass=" + secret_base64(), "save", "config?"}));
        QCOMPARE(rig.device().saved_config("mode"), QStringLiteral("MQTT"));
        // The model holds the plain password although Base64 travelled, so this shows that the
        // encoding survived the way to the device and into its saved settings.
        QCOMPARE(rig.device().saved_config("mqtt_pass"), SECRET);
        QVERIFY(!(rig.out() + rig.err()).contains(SECRET));
        QVERIFY(!(rig.out() + rig.err()).contains(secret_base64()));
    }

    // The running value changes to MQTT while the saved one stays at MOAS. Checking both tells a
    // skipped save from a setting that was never written.
    void set_noSave_writesButDoesNotSave()
    {
        CliRig rig;
        QCOMPARE(rig.run({"set", "-p", rig.port(), "mode=MQTT", "--no-save"}), exit_status::OK);
        QVERIFY(!rig.device().commands().contains("save"));
        QCOMPARE(rig.device().config("mode"), QStringLiteral("MQTT"));
        QCOMPARE(rig.device().saved_config("mode"), QStringLiteral("MOAS"));
    }

    // Each row names one command to answer falsely, the answer, the items to set, the error
    // expected after the port name, and a command that must not have been sent afterwards. An
    // empty last column skips that check.
    void set_failures_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("error");
        // The command line puts port first, but ip is sent before port. When ip is refused,
        // port=4000 must therefore be missing from the device's commands, which shows that the
        // tool stops at the first refusal.
        QTest::addColumn<QString>("not_sent");
        // A setter answered "ok;" here never reaches the model, so the dump still has the old value.
        QTest::newRow("a setter refused: later ones and the save not sent")
            << "ip=10.0.0.9" << QByteArray("error;\r\n") << QStringList{"port=4000", "ip=10.0.0.9"}
            << "the device refused ip=10.0.0.9"
            << "port=4000";
        QTest::newRow("the save refused")
            << "save" << QByteArray("error;\r\n") << QStringList{"mode=MQTT"} << "the device refused to save to flash"
            << "config?";
        // The answer says ok but the model never saw the setter, so the real dump still says MOAS.
        // Only the read-back can notice this, which makes it a failure after the save and not
        // before it.
        QTest::newRow("accepted but not taken: the read-back names the key")
            << "mode=MQTT" << QByteArray("ok;\r\n") << QStringList{"mode=MQTT"}
            << "mode reads back as 'MOAS', not 'MQTT'"
            << "";
        // Silence is no refusal: the answer may have been lost after the device took the setting.
        QTest::newRow("a setter unanswered: the device may have taken it")
            << "ip=10.0.0.9" << QByteArray() << QStringList{"port=4000", "ip=10.0.0.9"}
            << "no answer to ip=10.0.0.9: the device may have taken it; nothing was saved"
            << "port=4000";
        QTest::newRow("the save unanswered: the device may have saved")
            << "save" << QByteArray() << QStringList{"mode=MQTT"}
            << "no answer to the save to flash: the device may have saved the settings"
            << "config?";
        // The hook has to match the Base64 form, since that is what is sent, while the items carry
        // the plain password as a user types it.
        QTest::newRow("a refused password is named, never shown")
            << "mqtt_pass=" + secret_base64() << QByteArray("error;\r\n") << QStringList{"mqtt_pass=" + SECRET}
            << "the device refused mqtt_pass"
            << "save";
        // The password typed into the user name's field as well: quoted, it would be shown.
        QTest::newRow("a refused value that is the password being written is masked")
            << "mqtt_user=" + SECRET << QByteArray("error;\r\n")
            << QStringList{"mqtt_user=" + SECRET, "mqtt_pass=" + SECRET} << "the device refused mqtt_user=****"
            << "save";
        // The user name is answered falsely and so keeps its old value, 'user'. The old value may
        // be quoted, but the wanted one equals the password and must appear as stars.
        QTest::newRow("a value that is the password, accepted but not taken, is masked")
            << "mqtt_user=" + SECRET << QByteArray("ok;\r\n")
            << QStringList{"mqtt_user=" + SECRET, "mqtt_pass=" + SECRET} << "mqtt_user reads back as 'user', not '****'"
            << "";
    }
    void set_failures()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, items);
        QFETCH(QString, error);
        QFETCH(QString, not_sent);
        CliRig rig;
        answer_command(rig.device(), command, answer);
        QCOMPARE(rig.run(QStringList{"set", "-p", rig.port()} + items), exit_status::FAILED);
        // Only the last error line is compared, so notes printed before the failure do not disturb
        // the test.
        QCOMPARE(rig.err_lines().last(), rig.port() + ": error: " + error);
        if (!not_sent.isEmpty())
            QVERIFY(!rig.device().commands().contains(not_sent));
        QVERIFY(!(rig.out() + rig.err()).contains(SECRET));
        QVERIFY(!(rig.out() + rig.err()).contains(secret_base64()));
    }

    // A signal that arrives while the device is only being identified must stop the run before
    // anything changes on the device.
    void interruptBeforeTheFirstSetting_writesNothing()
    {
        CliRig rig;
        CliEnvironment &environment = rig.environment;
        // The signal is fired from inside the device's answer, so it always lands at the same
        // point of the exchange, with no timing involved. The model still answers, so the probe
        // itself succeeds and the interrupt alone ends the run.
        rig.device().set_hook([&environment](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            if (request.kind == Request::Text && request.command == "device?")
                environment.interrupts.fire(SIGTERM);
            return model();
        });
        QCOMPARE(rig.run({"set", "-p", rig.port(), "mode=MQTT"}), exit_status::by_signal(SIGTERM));
        // The exact list shows that neither a setter nor a save nor a read-back followed the
        // probe.
        QCOMPARE(rig.device().commands(), QStringList{"device?"});
        QCOMPARE(rig.err_lines(), QStringList{rig.port() + ": error: interrupted"});
    }

    // The two rows differ in signal and in saving, so the exit status has to follow the signal
    // received, and the work under way has to finish with and without a save.
    void interruptAfterTheFirstSetting_finishesSettingsSaveAndReadBack_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<bool>("no_save");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP, --no-save") << int(SIGHUP) << true;
    }
    // Once a first setting has been written, stopping would leave the device half configured. The
    // run must finish the remaining settings, save if asked to and read back, and only then report
    // the signal in its exit status.
    void interruptAfterTheFirstSetting_finishesSettingsSaveAndReadBack()
    {
        QFETCH(int, signal_number);
        QFETCH(bool, no_save);
        CliRig rig;
        CliEnvironment &environment = rig.environment;
        rig.device().set_hook(
            [&environment, signal_number](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                // The second of three setters triggers the signal. That leaves mqtt_user=op still
                // to be sent, and its arrival below proves that the run went on after the
                // interrupt.
                if (request.kind == Request::Text && request.command == "port=4000")
                    environment.interrupts.fire(signal_number);
                return model();
            });
        QStringList arguments{"set", "-p", rig.port(), "--json", "mode=MQTT", "port=4000", "mqtt_user=op"};
        if (no_save)
            arguments.append("--no-save");
        QCOMPARE(rig.run(arguments), exit_status::by_signal(signal_number));
        const QStringList sent = rig.device().commands();
        // Skips the probe at index 0 and takes the three setters that follow it.
        QCOMPARE(sent.mid(1, 3), QStringList({"mode=MQTT", "port=4000", "mqtt_user=op"}));
        QCOMPARE(sent.contains("save"), !no_save);
        QCOMPARE(sent.last(), QStringLiteral("config?"));
        // Without a save the new user name can only be in the running settings; with one it must
        // also be in the saved ones, so the row decides which copy is checked.
        QCOMPARE((no_save ? rig.device().config("mqtt_user") : rig.device().saved_config("mqtt_user")),
                 QStringLiteral("op"));
        QVERIFY2(rig.err_lines().first().startsWith(rig.port() + ": interrupted: the settings under way"),
                 qPrintable(rig.err()));
        const QJsonObject document = rig.json();
        QCOMPARE(document["status"].toInt(), exit_status::by_signal(signal_number));
        const QJsonObject device = document["devices"].toArray().first().toObject();
        // The document's status carries the signal while the device itself counts as ok and
        // verified: its own work was completed, and only the run as a whole was interrupted.
        QCOMPARE(device["ok"].toBool(), true);
        QCOMPARE(device["data"]["verified"].toBool(), true);
    }

    // With a dump that discloses the password, a mismatch can be detected, but the message may
    // quote neither the wanted nor the stored value, unlike the "reads back as" message for other
    // keys.
    void set_passwordThatDoesNotReadBack_isAnErrorWithoutTheValue()
    {
        CliRig rig;
        rig.device().set_dump_password_masked(false);
        // Accepted but not stored: the dump still discloses the old password.
        answer_command(rig.device(), "mqtt_pass=" + secret_base64(), "ok;\r\n");
        QCOMPARE(rig.run({"set", "-p", rig.port(), "mqtt_pass=" + SECRET, "--json"}), exit_status::FAILED);
        const QJsonObject device = rig.json()["devices"].toArray().first().toObject();
        QCOMPARE(device["error"].toString(), QStringLiteral("mqtt_pass does not read back as written"));
        QVERIFY(!(rig.out() + rig.err()).contains(SECRET));
        QVERIFY(!(rig.out() + rig.err()).contains(QStringLiteral("secret"))); // the old one either
    }

    // A device that never shows its password (its dump says ****) cannot confirm one that was
    // written: the rest is verified, and the password is named as not compared, never claimed.
    void set_passwordTheDumpHides_namedNotCompared_data()
    {
        QTest::addColumn<bool>("disclosed");
        QTest::newRow("the dump shows the password: compared") << true;
        QTest::newRow("the dump hides it: not compared, and said") << false;
    }
    void set_passwordTheDumpHides_namedNotCompared()
    {
        QFETCH(bool, disclosed);
        CliRig rig;
        rig.device().set_dump_password_masked(!disclosed);
        // The exit status is OK in both rows: a password that cannot be compared is not a failure.
        // It is listed in not_compared and mentioned on standard error, while verified stays true
        // for the rest.
        QCOMPARE(rig.run({"set", "-p", rig.port(), "--json", "mode=MQTT", "mqtt_pass=" + SECRET}), exit_status::OK);
        const QJsonObject data = rig.json()["devices"].toArray().first()["data"].toObject();
        QCOMPARE(data["verified"].toBool(), true);
        QCOMPARE(data["not_compared"].toArray(), disclosed ? QJsonArray() : QJsonArray{"mqtt_pass"});
        const QString note =
            rig.port() + ": the device does not show its password: mqtt_pass was written, not compared";
        QCOMPARE(rig.err_lines().contains(note), !disclosed);
        // The tool cannot see this on a masking device, but the test can look into the model, and
        // the password was saved in both rows.
        QCOMPARE(rig.device().saved_config("mqtt_pass"), SECRET);
        QVERIFY(!shows_secret(rig));
    }

    // A read-back that breaks off must not count as a verification. The settings are written and
    // saved by the real model; only the answer to config? is replaced by a canned dump, cut after
    // keep characters.
    void set_readBackCut_neverVerified_data()
    {
        QTest::addColumn<int>("keep"); // characters of the read-back that arrive
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("error"); // empty: verified
        // Positions are measured on the uncut dump. The canned text does not follow what was set,
        // so a row that expects success may only write values it already holds, such as mode=MQTT
        // and port=4000.
        const QByteArray whole = dump_with(";", secret_base64());
        const int password_at = int(whole.indexOf("mqtt_pass="));
        // The key with its equals sign takes 10 characters, so +14 lets 4 of the 16 Base64
        // characters through. Four characters are a complete Base64 group that decodes without
        // complaint, so a bad decode cannot be what reveals the cut.
        QTest::newRow("cut inside the password, which was written")
            << password_at + 14 << QStringList{"mode=MQTT", "mqtt_pass=" + SECRET}
            << "the dump read back was cut: mqtt_pass could not be compared";
        // Here the password was not written and mode arrived whole, so each comparison asked for
        // would succeed. It must still fail, because a dump that lacks a setting is known to be
        // cut.
        QTest::newRow("cut inside the password, the written settings all there")
            << password_at + 14 << QStringList{"mode=MQTT"}
            << "the dump read back was cut (it lacks mqtt_pass): not verified";
        // Twenty characters before the password is far enough back to lose both the user name and
        // the client name. The error names them in the order the settings are sent, not in the
        // order given, and port is not named because it arrived.
        QTest::newRow("cut before the user name, two written settings lost")
            << password_at - 20 << QStringList{"port=4000", "mqtt_user=operator", "mqtt_client=station-7"}
            << "the dump read back was cut: mqtt_client, mqtt_user could not be compared";
        // As get and backup judge it: every setting whole is a whole dump.
        QTest::newRow("only config_end lost") << int(whole.size()) - 13 << QStringList{"mode=MQTT", "port=4000"} << "";
    }
    void set_readBackCut_neverVerified()
    {
        QFETCH(int, keep);
        QFETCH(QStringList, items);
        QFETCH(QString, error);
        CliRig rig;
        answer_command(rig.device(), "config?", dump_with(";", secret_base64(), keep));
        const int status = rig.run(QStringList{"set", "-p", rig.port(), "--json"} + items);
        QCOMPARE(status, error.isEmpty() ? exit_status::OK : exit_status::FAILED);
        const QJsonObject device = rig.json()["devices"].toArray().first().toObject();
        QCOMPARE(device["ok"].toBool(), error.isEmpty());
        QCOMPARE(device["data"]["verified"].toBool(), error.isEmpty());
        // True even in the rows that fail: the save comes before the read-back, so a cut dump
        // leaves the settings saved though unverified, and the document has to say so.
        QCOMPARE(device["data"]["saved"].toBool(), true);
        if (!error.isEmpty()) {
            QCOMPARE(device["error"].toString(), error);
            QCOMPARE(rig.err_lines().last(), rig.port() + ": error: " + error);
        }
        QVERIFY(!shows_secret(rig));
    }

    // The line lost in the middle of a set: one line says how far the settings came, the device
    // possibly running some of them unsaved, and the document says which were taken.
    void set_linkLostMidway_saysHowFarItCame_data()
    {
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<bool>("saved");
        // The written list stays empty although the device may have taken mode. A setting counts
        // as written only once it was answered, and the message covers the one in flight.
        QTest::newRow("at the first setting")
            << "mode=MQTT"
            << "while sending mode: the device may have taken it; nothing was saved" << QStringList{} << false;
        QTest::newRow("between settings")
            << "dhcp=off"
            << "while sending dhcp: the device took mode, transport and may have taken dhcp; nothing was saved"
            << QStringList{"mode", "transport"} << false;
        // The link breaks on the save itself, so all three settings are listed as written, while
        // saved stays false because no answer confirmed it.
        QTest::newRow("at the save") << "save"
                                     << "while saving: the device took mode, transport, dhcp, and may have saved them"
                                     << QStringList{"mode", "transport", "dhcp"} << false;
    }
    void set_linkLostMidway_saysHowFarItCame()
    {
        QFETCH(QString, at);
        QFETCH(QString, error);
        QFETCH(QStringList, written);
        QFETCH(bool, saved);
        CliRig rig;
        // Hanging up in place of an answer makes the command arrive but leaves its outcome
        // unknown, which is why the messages say "may have".
        rig.device().set_hook([at](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            return request.command == at ? reply::hang_up() : model();
        });
        const int status = rig.run({"set", "-p", rig.port(), "--json", "mode=MQTT", "transport=TCP", "dhcp=off"});
        QCOMPARE(status, exit_status::NO_LINK);
        const QJsonObject device = rig.json()["devices"].toArray().first().toObject();
        QCOMPARE(device["ok"].toBool(), false);
        const QString reason = device["error"].toString();
        // The text inside the parentheses is left open; only the fixed start and the wording after
        // it are compared. The reason is printed if the check fails.
        QVERIFY2(reason.startsWith("link lost (") && reason.endsWith(") " + error), qPrintable(reason));
        QCOMPARE(device["data"]["written"].toVariant().toStringList(), written);
        QCOMPARE(device["data"]["saved"].toBool(), saved);
        QCOMPARE(device["data"]["verified"].toBool(), false);
    }

    // Rows for the parser on its own, with no device involved. Together they fix its rules: an
    // item counts only when closed by ';', whitespace is trimmed from keys but kept in values, the
    // last of two equal keys wins, and nothing after config_end is read.
    void dumpParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ConfigMap>("expected");
        QTest::newRow("items separated by '; '")
            << "mode=MQTT; port=4000; config_end;" << ConfigMap{{"mode", "MQTT"}, {"port", "4000"}};
        QTest::newRow("items separated by ';\\r\\n'")
            << "mode=MQTT;\r\nport=4000;\r\nconfig_end;" << ConfigMap{{"mode", "MQTT"}, {"port", "4000"}};
        QTest::newRow("the password under a trimmed key is decoded")
            << " mqtt_pass=" + secret_base64() + ";" << ConfigMap{{"mqtt_pass", SECRET}};
        // The masked password comes first and the real one second, so the stars must not survive.
        // The mode pair shows the same rule for an ordinary key without a space or line break
        // between the items.
        QTest::newRow("a key twice after trimming keeps its later value")
            << "mqtt_pass=****;\r\nmqtt_pass=" + secret_base64() + "; mode=MOAS;mode=MQTT;"
            << ConfigMap{{"mqtt_pass", SECRET}, {"mode", "MQTT"}};
        // The port=1 after the end mark must not appear in the result, or stray text behind a dump
        // would be taken for a setting.
        QTest::newRow("config_end after a line break ends the dump")
            << "mode=MQTT;\r\nconfig_end;\r\nport=1;" << ConfigMap{{"mode", "MQTT"}};
        // An item without its ';' may have lost the end of its value, and a shortened value looks
        // like a valid one. Dropping it turns a wrong setting into a missing one, which the
        // commands can report.
        QTest::newRow("the unclosed last item is dropped")
            << "mode=MQTT; mqtt_pass=c2Vj" << ConfigMap{{"mode", "MQTT"}};
        QTest::newRow("values keep their own whitespace") << "mqtt_user= op ;" << ConfigMap{{"mqtt_user", " op "}};
    }
    void dumpParse()
    {
        QFETCH(QString, text);
        QFETCH(ConfigMap, expected);
        QCOMPARE(dump_reader::parse(text), expected);
    }

    // The same kinds of cut as for the read-back, here for the commands that only read. The second
    // row ends exactly between two items, so no broken item gives the cut away; only the absent
    // password does.
    void cutDump_neverAComplete_data()
    {
        QTest::addColumn<int>("keep"); // characters of the dump that arrive
        const int whole = int(dump_with(";", secret_base64()).size()) - 2;
        const int password_at = int(dump_with(";", secret_base64()).indexOf("mqtt_pass="));
        QTest::newRow("cut inside the password") << password_at + 14;
        QTest::newRow("cut before the password") << password_at;
        QTest::newRow("cut before the user name") << password_at - 20;
        // "config_end;" is 11 characters long, so this keeps the settings and drops the end mark.
        // It is the one row in which the commands must succeed.
        QTest::newRow("only config_end lost, the password whole") << whole - 11;
    }
    // Compares how the commands treat the same cut dump: backup refuses to write a file, while get
    // and info print what arrived but still end with a failing status. The JSON form marks the
    // device as not ok and keeps the settings that came through.
    void cutDump_neverAComplete()
    {
        QFETCH(int, keep);
        const QByteArray cut = dump_with(";", secret_base64(), keep);
        QTemporaryDir dir;
        const QString file = dir.filePath("station.json");
        CliRig rig;
        answer_command(rig.device(), "config?", cut);
        // Nothing complete to back up: no file at all, not one without a setting.
        const bool password_whole = cut.contains(secret_base64().toUtf8() + ";");
        // The expectation comes from the cut text itself: the password counts as whole only if its
        // complete Base64 and the closing ';' arrived, whichever row is running.
        QCOMPARE(rig.run({"backup", "-p", rig.port(), file}), password_whole ? exit_status::OK : exit_status::FAILED);
        QCOMPARE(QFile::exists(file), password_whole);
        if (!password_whole)
            QCOMPARE(rig.err_lines().last(), rig.port() + ": error: the configuration dump was cut: nothing written");

        // A fresh rig for each command keeps its output and error lines apart from those of the
        // others.
        for (const char *verb : {"get", "info"}) {
            CliRig shown;
            answer_command(shown.device(), "config?", cut);
            QCOMPARE(shown.run({verb, "-p", shown.port()}), password_whole ? exit_status::OK : exit_status::FAILED);
            // What arrived is printed all the same.
            QVERIFY2(shown.out().split('\n').contains("mode=MQTT"), qPrintable(shown.out()));
            if (!password_whole)
                QCOMPARE(shown.err_lines().last(), shown.port() + ": warning: the configuration dump was cut");
            QVERIFY(!shows_secret(shown));
        }
        CliRig json;
        answer_command(json.device(), "config?", cut);
        json.run({"info", "-p", json.port(), "--json"});
        const QJsonObject device = json.json()["devices"].toArray().first().toObject();
        QCOMPARE(device["ok"].toBool(), password_whole);
        if (!password_whole) {
            QCOMPARE(device["error"].toString(), QStringLiteral("the configuration dump was cut"));
            QCOMPARE(device["data"]["settings"]["mode"].toString(), QStringLiteral("MQTT"));
        }
    }

    void backupAndRestore_roundTrip_data()
    {
        QTest::addColumn<bool>("disclosed");
        QTest::newRow("the device discloses its password") << true;
        QTest::newRow("the device masks its password") << false;
    }
    // Backs up the first simulated device and restores the file to the second, so a value can only
    // reach the target through the file.
    void backupAndRestore_roundTrip()
    {
        QFETCH(bool, disclosed);
        QTemporaryDir dir;
        const QString file = dir.filePath("station.json");
        // An older backup readable by all: the new one must not inherit its mode.
        QVERIFY(write_file(file, "{}"));
        // This gives the old file mode 0644. Overwriting a file in place would keep that mode and
        // leave a disclosed password readable by others; the check after the backup expects 0600.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);

        CliRig source(2);
        const QJsonObject settings = good_settings();
        for (auto it = settings.begin(); it != settings.end(); ++it)
            source.device(0).set_config(it.key(), it.value().toString());
        source.device(0).set_config("mqtt_pass", SECRET);
        source.device(0).set_dump_password_masked(!disclosed);
        QCOMPARE(source.run({"backup", "-p", source.port(0), file}), exit_status::OK);
        QCOMPARE(file_mode(file), mode_t(0600));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        // A disclosed password belongs in the file in plain form, and a masked one must not be
        // there. What is printed, checked next, must not show it in either case.
        QCOMPARE(bytes.contains(SECRET.toUtf8()), disclosed);
        QVERIFY(!(source.out() + source.err()).contains(SECRET));

        SimulatedDevice &target = source.device(1);
        // A password of its own on the target makes the masked case visible: the file then has
        // none to give, and the restore must leave "kept" alone instead of writing stars or an
        // empty value over it.
        target.set_config("mqtt_pass", "kept");
        QCOMPARE(source.run({"restore", "-p", source.port(1), file}), exit_status::OK);
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            QCOMPARE(target.config(it.key()), it.value().toString());
            // Checking the saved copy as well shows that restore saves after writing, and the last
            // command below shows that it also reads the dump back.
            QCOMPARE(target.saved_config(it.key()), it.value().toString());
        }
        QCOMPARE(target.config("mqtt_pass"), disclosed ? SECRET : QStringLiteral("kept"));
        QCOMPARE(target.commands().last(), QStringLiteral("config?"));
        QVERIFY(!(source.out() + source.err()).contains(SECRET));
    }

    // Each row spoils one thing in an otherwise valid backup and names the part of the message
    // that must appear. The later rows put the password where an error message would normally
    // quote the text found, so they test the masking together with the check.
    void restore_badFile_refusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QJsonObject unknown_key = good_settings();
        unknown_key.insert("colour", "green");
        QJsonObject bad_mode = good_settings();
        bad_mode.insert("mode", "FAST");
        QJsonObject framing = good_settings();
        // A ';' ends an item in the device's text format, so a user name that contains one could
        // not be told from two items.
        framing.insert("mqtt_user", "op;reboot");
        QJsonObject number = good_settings();
        // The right port as a JSON number instead of a string. The file is refused rather than
        // converted, so a backup has one form for its values.
        number.insert("port", 4000);
        QJsonObject missing = good_settings();
        missing.remove("gateway");
        QJsonObject bad_port = good_settings();
        // The largest port number is 65535.
        bad_port.insert("port", "70000");
        // The file's own password where another key's value belongs, as a key, as the device type.
        QJsonObject password_as_ip = good_settings();
        password_as_ip.insert("mqtt_pass", SECRET);
        password_as_ip.insert("ip", SECRET);
        QJsonObject password_as_key = good_settings();
        password_as_key.insert("mqtt_pass", SECRET);
        // An unknown key is normally named in the error, so a key equal to the password's Base64
        // would be printed unless it is masked in that form too.
        password_as_key.insert(secret_base64(), "1");
        QJsonObject with_password = good_settings();
        with_password.insert("mqtt_pass", SECRET);
        // A password too short to be looked for inside other texts is still never quoted whole.
        QJsonObject short_password_as_ip = good_settings();
        short_password_as_ip.insert("mqtt_pass", "x7!");
        short_password_as_ip.insert("ip", "x7!");
        QJsonObject short_password = good_settings();
        short_password.insert("mqtt_pass", "x7!");
        QTest::newRow("not JSON") << QByteArray("mode=MQTT\n") << "not valid JSON";
        // Forty characters of a valid backup end in the middle of the document, like a copy that
        // was interrupted.
        QTest::newRow("cut short") << backup_json(good_settings()).left(40) << "not valid JSON";
        QTest::newRow("empty file") << QByteArray() << "not valid JSON";
        QTest::newRow("a JSON list") << QByteArray("[1, 2]") << "not a JSON object";
        QTest::newRow("unknown format version") << backup_json(good_settings(), 2) << "unknown format version 2";
        QTest::newRow("no format version")
            << backup_json(good_settings(), QJsonValue::Undefined) << "unknown format version (none)";
        QTest::newRow("another device type") << backup_json(good_settings(), 1, "OtherBox") << "device type 'OtherBox'";
        QTest::newRow("unknown key") << backup_json(unknown_key) << "unknown setting 'colour'";
        QTest::newRow("invalid mode") << backup_json(bad_mode) << "invalid mode";
        QTest::newRow("port out of range") << backup_json(bad_port) << "invalid port";
        QTest::newRow("framing character") << backup_json(framing) << "invalid mqtt_user";
        QTest::newRow("a number, not a text") << backup_json(number) << "port is not a text";
        QTest::newRow("a setting missing") << backup_json(missing) << "gateway is missing";
        QTest::newRow("the password as the value of another key")
            << backup_json(password_as_ip) << "invalid ip: the value must be an IPv4 address or empty";
        QTest::newRow("the password's Base64 as a key") << backup_json(password_as_key) << "unknown setting '****'";
        QTest::newRow("the password as the device type")
            << backup_json(with_password, 1, SECRET) << "a backup of device type '****', not StationZelvo";
        QTest::newRow("a 3-character password as the value of another key")
            << backup_json(short_password_as_ip) << "invalid ip: the value must be an IPv4 address or empty";
        QTest::newRow("a 3-character password as the device type")
            << backup_json(short_password, 1, "x7!") << "a backup of device type '****', not StationZelvo";
    }
    void restore_badFile_refusedBeforeAnythingIsSent()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString file = dir.filePath("bad.json");
        QVERIFY(write_file(file, content));
        CliRig rig;
        QCOMPARE(rig.run({"restore", "-p", rig.port(), file}), exit_status::FAILED);
        // Exactly one line: the first fault ends the check, with no further messages and no note
        // about a device.
        QCOMPARE(rig.err_lines().size(), 1);
        QVERIFY2(rig.err_lines().first().contains(reason), qPrintable(rig.err()));
        QVERIFY(rig.err_lines().first().startsWith(rig.port() + ": error: " + file));
        QVERIFY(!shows_secret(rig));
        // Not even the device? probe may have been sent. A bad file is found before the device is
        // involved, so a refused restore cannot leave it half changed.
        QCOMPARE(rig.requests_seen(), 0);
    }

    void restoreCheck_versionThatHoldsThePassword_shownMasked_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("shown");
        // One letter shared with the password is not the password. The version must be shown
        // unchanged, or harmless text would be masked for ending the way a password begins.
        QTest::newRow("the password in the version") << "2.0-" + SECRET << "2.0-****";
        // The file is whole: nothing can follow that letter.
        QTest::newRow("the password's first letter ending it") << "1.2." + SECRET.left(1) << "1.2." + SECRET.left(1);
    }
    void restoreCheck_versionThatHoldsThePassword_shownMasked()
    {
        QFETCH(QString, version);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString file = dir.filePath("backup.json");
        QJsonObject settings = good_settings();
        settings.insert("mqtt_pass", SECRET);
        QVERIFY(write_file(file, QJsonDocument(QJsonObject{{"format_version", 1},
                                                           {"device", "StationZelvo"},
                                                           {"firmware_version", version},
                                                           {"settings", settings}})
                                     .toJson()));
        CliRig rig;
        // No port is given: --check reads and judges the file alone, and its summary quotes the
        // firmware version, the free text that could carry the password.
        QCOMPARE(rig.run({"restore", "--check", file}), exit_status::OK);
        QVERIFY2(rig.out().contains(file + ": a backup of StationZelvo " + shown + ", 11 setting(s)"),
                 qPrintable(rig.out()));
        QVERIFY(!shows_secret(rig));
    }

    // A backup that cannot be written whole (here the process's file size limit, as a full disk
    // would) leaves the file there before whole and nothing beside it.
    void backup_cannotBeWrittenWhole_keepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("station.json");
        const QByteArray old = backup_json(good_settings());
        QVERIFY(write_file(file, old));
        CliRig rig;
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        // Keeps the original limits for putting back. Only the soft limit is lowered below; an
        // unprivileged process may raise that again up to the hard limit, but could not undo a
        // lowered hard limit.
        const rlimit before = limit;
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored the write fails with an error instead, and that is the case the tool must
        // handle.
        const auto old_action = std::signal(SIGXFSZ, SIG_IGN);
        limit.rlim_cur = 100;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        // The status is only stored here and compared after the limit and the signal action are
        // back. A failed check returns from the slot at once and would leave the 100-byte limit in
        // force for the remaining tests and for a log written to a file.
        const int status = rig.run({"backup", "-p", rig.port(), file});
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, old_action);
        QCOMPARE(status, exit_status::FAILED);
        QCOMPARE(rig.err_lines().last(), rig.port() + ": error: cannot write " + file + ": File too large");
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), old);
        // Hidden files are listed too, so a temporary file left behind under a dot name would be
        // found.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"station.json"});
    }

    void restore_notAFile_refused()
    {
        QTemporaryDir dir;
        CliRig rig;
        QCOMPARE(rig.run({"restore", "-p", rig.port(), dir.filePath("missing.json")}), exit_status::FAILED);
        QCOMPARE(rig.run({"restore", "-p", rig.port(), dir.path()}), exit_status::FAILED);
        // Both messages are looked for after the second run, so this relies on err() still holding
        // the text of the first.
        QVERIFY(rig.err().contains("no such file"));
        QVERIFY(rig.err().contains("not a regular file"));
        QCOMPARE(rig.requests_seen(), 0);
    }

    // With more than one port the last argument is a folder, and each device gets a file named
    // after its serial number or, without one, after its port. The test goes there and back, so
    // backup and restore must derive the same name.
    void backup_severalPorts_oneFilePerDeviceInTheFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("fleet");
        CliRig rig(2);
        // The second device's port is not listed by the system (a pseudo-terminal): no serial.
        rig.set_ports({CliRig::port_info(rig.port(0), "ZELVO-SIM-0")});
        // Only the second device differs from the default. If the two files were mixed up, the
        // mode would turn up on the wrong device.
        rig.device(1).set_config("mode", "MQTT");
        QCOMPARE(rig.run({"backup", "-p", rig.port(0), "-p", rig.port(1), folder}), exit_status::OK);
        // FILE is a folder now: the first line says so.
        QCOMPARE(rig.out().section('\n', 0, 0), "several devices: writing one file each into " + folder + "/");
        // The name without a serial: "/dev/" is removed and the remaining slashes become
        // underscores, so /dev/pts/3 gives pts_3.json.
        const QString by_port = rig.port(1).mid(QStringLiteral("/dev/").size()).replace('/', '_') + ".json";
        QStringList files = QDir(folder).entryList(QDir::Files);
        files.sort();
        QStringList expected{"ZELVO-SIM-0.json", by_port};
        // Pseudo-terminal numbers change from run to run, so both lists are sorted the same way
        // before they are compared.
        expected.sort();
        QCOMPARE(files, expected);
        QFile second(QDir(folder).filePath(by_port));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(second.readAll())["settings"]["mode"].toString(), QStringLiteral("MQTT"));

        // And back: each device's own file, found the same way.
        rig.device(1).set_config("mode", "MOAS");
        QCOMPARE(rig.run({"restore", "-p", rig.port(0), "-p", rig.port(1), folder}), exit_status::OK);
        QCOMPARE(rig.device(1).config("mode"), QStringLiteral("MQTT"));
        // The first device must still have its own mode, which shows that the second device's file
        // was not restored to both.
        QCOMPARE(rig.device(0).config("mode"), QStringLiteral("MOAS"));

        // With --json the line goes to standard error, and standard output is the document alone.
        CliRig json_rig(2);
        // The folder is given with its slash this time, and the message below must not add a
        // second one.
        const QString json_folder = dir.filePath("fleet-json/");
        QCOMPARE(json_rig.run({"backup", "--json", "-p", json_rig.port(0), "-p", json_rig.port(1), json_folder}),
                 exit_status::OK);
        QCOMPARE(json_rig.json()["ok"].toBool(), true);
        QCOMPARE(json_rig.err_lines().first(), "several devices: writing one file each into " + json_folder);
    }

    // Two boards with one USB serial number would share one file: one's backup would replace the
    // other's, one file be restored to both. Refused before anything is made or sent.
    void backupAndRestore_twoDevicesOneSerialNumber_refusedBeforeAnything_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("backup") << "backup";
        QTest::newRow("restore") << "restore";
    }
    // Both commands are refused on the same ground, so one body serves the two rows.
    void backupAndRestore_twoDevicesOneSerialNumber_refusedBeforeAnything()
    {
        QFETCH(QString, command);
        QTemporaryDir dir;
        const QString folder = dir.filePath("fleet");
        // For restore the folder and the shared file must exist and be valid; otherwise a missing
        // file could be the reason for the refusal instead of the shared serial number.
        if (command == "restore") {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(write_file(QDir(folder).filePath("ZELVO-SIM-0.json"), backup_json(good_settings())));
        }
        CliRig rig(2);
        rig.set_ports({CliRig::port_info(rig.port(0), "ZELVO-SIM-0"), CliRig::port_info(rig.port(1), "ZELVO-SIM-0")});
        QCOMPARE(rig.run({command, "-p", rig.port(0), "-p", rig.port(1), folder}), exit_status::FAILED);
        // The whole error output is compared. The three-argument form of arg() fills the places in
        // one pass, so a '%1' that happened to be in a path would not be replaced again.
        QCOMPARE(rig.err_lines(),
                 QStringList{QStringLiteral("zelvo-cli: %1 and %2 would share one file, %3 (one USB serial number): "
                                            "give each its own run")
                                 .arg(rig.port(0), rig.port(1), QDir(folder).filePath("ZELVO-SIM-0.json"))});
        QCOMPARE(rig.out(), QString());
        QCOMPARE(rig.requests_seen(), 0);
        // The folder may exist only where the test made it: for backup, a refusal must come before
        // the folder is created.
        QCOMPARE(QFileInfo::exists(folder), command == "restore");
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliConfig)
#include "test_cli_config.moc"
