// flash --keep-settings and line --keep-settings: a station's settings read before its update and
// put back, saved and read back where the update changed them; no restore where the device is
// not back running the image.
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <thread>

#include "cli_rig.h"
#include "device_frames.h"
#include "exit_status.h"

namespace df = device_frames;

namespace {

// Has to stand above SERVED, which copies it: objects at namespace scope are initialized in the
// order of their definitions.
const QString SECRET = QStringLiteral("Zq-s3cr3t-77");

// A station in service: every setting other than the simulator's defaults and other than what it
// comes back with after an update that loses them, but for the TCP port.
const QList<QPair<QString, QString>> SERVED{
    {"mode", "MQTT"},          {"transport", "TCP"},           {"dhcp", "off"},
    {"ip", "10.1.2.3"},        {"gateway", "10.1.2.1"},        {"netmask", "255.255.0.0"},
    {"port", "28050"},         {"broker", "mqtt.example.org"}, {"mqtt_client", "station-7"},
    {"mqtt_user", "operator"}, {"mqtt_pass", SECRET}};
// The settings that update changes on it, in save order.
const QStringList CHANGED_BY_UPDATE{"mode",    "transport", "dhcp",        "ip",        "gateway",
                                    "netmask", "broker",    "mqtt_client", "mqtt_user", "mqtt_pass"};

// Sets the password masking and the reboot silence as well as the settings, so a test that wants
// other values for these has to set them after this call.
void serve(SimulatedDevice &device, bool reset_on_update)
{
    for (const auto &[key, value] : SERVED)
        device.set_saved_config(key, value);
    // A password can be kept only if the dump before the update shows it, so showing it is the
    // starting point here.
    device.set_dump_password_masked(false);
    // Far below the 10 s of --wait that most runs here pass, so the device is back in time.
    device.set_reboot_silence_ms(300);
    device.set_reset_on_update(reset_on_update);
}

// The text commands the device received after its APPLY.
QStringList commands_after_apply(const SimulatedDevice &device)
{
    QStringList commands;
    // Stays false if no APPLY frame came, and the list is then empty. An empty result therefore
    // does not by itself prove that an update took place.
    bool applied = false;
    for (const Request &request : device.requests()) {
        if (request.kind == Request::Frame && request.cmd == df::CMD_APPLY)
            applied = true;
        else if (applied && request.kind == Request::Text)
            commands.append(request.command);
    }
    return commands;
}

// Those that change the device: setters and the save.
QStringList changes_in(const QStringList &commands)
{
    QStringList changes;
    for (const QString &command : commands) {
        // Queries such as config? and version? have no '=' and drop out. A setter is cut at its
        // first '=', so broker=mqtt.example.org becomes broker and no value, password included,
        // gets into a failed comparison's message; save has no '=' and stays whole.
        if (command.contains('=') || command == QLatin1String("save"))
            changes.append(command.section('=', 0, 0));
    }
    return changes;
}

// A value that is missing or is not an array gives an empty list, as QJsonValue::toArray() does.
QStringList strings(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &value : array.toArray())
        out.append(value.toString());
    return out;
}

// Looks for the password as typed and in Base64, the form in which the dumps carry it. It knows
// SECRET alone; a test that gives the device another password has to search for that one itself.
bool shows_secret(const CliRig &rig)
{
    const QString all = rig.out() + rig.err();
    return all.contains(SECRET) || all.contains(QString::fromLatin1(SECRET.toUtf8().toBase64()));
}

// What the device makes of the text commands it gets after its APPLY: the model's own answer,
// changed. Before the update it is the model alone.
using AfterApply = std::function<Reply(const Request &request, const SimulatedDevice::ModelCall &model)>;

void after_apply(SimulatedDevice &device, const AfterApply &change)
{
    // Shared, because the hook outlives this call and is stored as a copyable function: a
    // reference to a local would dangle, and a plain captured copy could not be changed in the
    // lambda.
    auto applied = std::make_shared<bool>(false);
    device.set_hook([applied, change](const Request &request, int, const SimulatedDevice::ModelCall &model) {
        *applied = *applied || (request.kind == Request::Frame && request.cmd == df::CMD_APPLY);
        // The APPLY frame itself sets the flag but still goes to the model, since it is not a text
        // command. From then on each text command goes to the change, which decides whether the
        // model sees it at all.
        if (!*applied || request.kind != Request::Text)
            return model();
        return change(request, model);
    });
}

bool is_setter(const Request &request)
{
    return request.command.contains('=');
}

} // namespace

// Each test puts a simulated device in service with serve(), runs the command line on it and
// examines three things: the requests the device got, the settings it holds and the report. The
// order under test is a config? dump, the flash up to APPLY, the reboot, a version check, a second
// dump to compare, setters for what changed, one save and a last dump. Hooks set through
// after_apply() break the part after APPLY without touching the first dump.
class TestCliKeepSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // The 2, 1, 0 must agree with the version that the tests expect in the messages, 2.1.0. The
    // file is written on the first call and shared by the later ones; failing to write it ends the
    // program.
    QString image_file()
    {
        const QString path = dir.filePath("v2.1.0.bin");
        if (!QFile::exists(path) && !write_file(path, image_with_version(1500, 2, 1, 0)))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Needs a run with --json, and takes the first device of its report, which is the one device
    // these rigs have.
    QJsonObject flash_data(const CliRig &rig) const { return rig.json()["devices"][0]["data"].toObject(); }

    // `line --keep-settings` for the rig's board, ended by Ctrl-C once its record is in `report`.
    int run_line_until_recorded(CliRig &rig, const QString &report)
    {
        // run() returns only when the line command ends, and that waits for an interrupt, so the
        // interrupt has to come from a second thread.
        std::thread ctrl_c([&rig, report] {
            // After 30 s the thread stops looking and interrupts anyway. A record that never comes
            // thus ends in a failed check in the caller, not in a run that hangs.
            QDeadlineTimer limit(30000);
            while (!limit.hasExpired()) {
                QFile file(report);
                // The file may not exist yet, so it is opened anew each time. The record counts
                // once its newline is there, since the read may fall in the middle of a write.
                // Callers have to remove an old report first, or its newline would end the run at
                // once.
                if (file.open(QIODevice::ReadOnly) && file.readAll().endsWith('\n'))
                    break;
                QThread::msleep(50);
            }
            rig.environment.interrupts.fire();
        });
        const int status = rig.run({"line", "-p", rig.port(), "--image", image_file(), "--wait", "10", "--fast",
                                    "--keep-settings", "--report", report});
        // The thread uses the rig by reference, so it must be over before the caller can let go of
        // the rig; destroying a std::thread that was not joined would also end the program.
        ctrl_c.join();
        return status;
    }

private slots:
    void backOnDefaults_restoresEverySettingAndReadsItBack_data()
    {
        QTest::addColumn<bool>("disclosed");
        QTest::newRow("the device discloses its password") << true;
        // Nothing to keep it by: it stays as the update left it, and the output says so.
        QTest::newRow("the device masks its password") << false;
    }
    // Does the same update twice on fresh devices, first for the text output and the device's
    // state, then for the JSON report. The masked case expects the same result except for the
    // password.
    void backOnDefaults_restoresEverySettingAndReadsItBack()
    {
        QFETCH(bool, disclosed);
        CliRig rig;
        SimulatedDevice &device = rig.device();
        serve(device, true);
        device.set_dump_password_masked(!disclosed);
        // The expected restore list: ten settings if the password is disclosed, nine if not. The
        // device's commands, the printed count and the JSON report are all held against it.
        QStringList restored = CHANGED_BY_UPDATE;
        if (!disclosed)
            restored.removeAll("mqtt_pass");

        QCOMPARE(rig.run({"flash", "-p", rig.port(), image_file(), "--wait", "10", "--fast", "--keep-settings"}),
                 exit_status::OK);
        for (const auto &[key, value] : SERVED) {
            // A masked password could not be read before the update, so the empty value the update
            // left is what must remain, both running and saved.
            const QString expected = key == "mqtt_pass" && !disclosed ? QString() : value;
            QCOMPARE(device.config(key), expected);
            QCOMPARE(device.saved_config(key), expected);
        }
        // Only what changed, in save order; saved, then read back.
        const QStringList after = commands_after_apply(device);
        // The list is compared whole, so it also shows that port, which the update leaves alone,
        // is not written, and that there is one save, after the last setter.
        QCOMPARE(changes_in(after), restored + QStringList{"save"});
        // Nothing may follow the read-back, or what it confirmed would no longer be what the
        // device holds.
        QCOMPARE(after.last(), QStringLiteral("config?"));
        const QStringList out = rig.out().split('\n');
        QVERIFY2(out.contains("restored ip: 192.168.0.10 \u2192 10.1.2.3"), qPrintable(rig.out()));
        QVERIFY2(out.contains("restored mqtt_user: (empty) \u2192 operator"), qPrintable(rig.out()));
        // The list is searched for whole lines, so this one has to end after the name: the
        // password's row shows neither the old nor the new value.
        QCOMPARE(out.contains("restored mqtt_pass"), disclosed);
        QVERIFY(
            out.contains(QStringLiteral("%1 setting(s) restored, saved to flash and read back").arg(restored.size())));
        QCOMPARE(rig.err().contains("the device does not disclose its password: it is not kept"), !disclosed);
        QCOMPARE(rig.err().contains("the password was not kept (the device does not disclose it): it is as the "
                                    "update left it"),
                 !disclosed);
        QVERIFY(!shows_secret(rig));

        // The first device already runs the new image with its settings restored, so the second
        // run starts from a new one.
        CliRig json;
        serve(json.device(), true);
        json.device().set_dump_password_masked(!disclosed);
        QCOMPARE(
            json.run({"flash", "-p", json.port(), image_file(), "--wait", "10", "--fast", "--keep-settings", "--json"}),
            exit_status::OK);
        const QJsonObject data = flash_data(json);
        // True in the masked case too: the loss of the password is reported by password_kept
        // alone.
        QCOMPARE(data["settings_kept"].toBool(), true);
        QCOMPARE(strings(data["restored"]), restored);
        QCOMPARE(data["password_kept"].toBool(), disclosed);
        QVERIFY(!shows_secret(json));
    }

    // With false the simulated update leaves the settings as they are. The device is still asked
    // for its dump afterwards, since only the comparison can show that there is nothing to do, and
    // then neither a setter nor a save follows.
    void boardThatKeepsItsSettings_nothingWritten()
    {
        CliRig rig;
        serve(rig.device(), false);
        QCOMPARE(
            rig.run({"flash", "-p", rig.port(), image_file(), "--wait", "10", "--fast", "--keep-settings", "--json"}),
            exit_status::OK);
        QCOMPARE(changes_in(commands_after_apply(rig.device())), QStringList());
        QVERIFY(commands_after_apply(rig.device()).contains("config?"));
        const QJsonObject data = flash_data(rig);
        QCOMPARE(data["settings_kept"].toBool(), true);
        QCOMPARE(strings(data["restored"]), QStringList());
    }

    void setterRefusedAfterTheUpdate_exitsOneNamingTheSettings()
    {
        CliRig rig;
        serve(rig.device(), true);
        // Refused from the start: nothing before the flash sets it, so only the restore meets it.
        rig.device().refuse_setting("broker");
        QCOMPARE(
            rig.run({"flash", "-p", rig.port(), image_file(), "--wait", "10", "--fast", "--keep-settings", "--json"}),
            exit_status::FAILED);
        const QJsonObject device = rig.json()["devices"][0].toObject();
        QCOMPARE(device["ok"].toBool(), false);
        // Names all ten settings the update changed, not just the one refused, although the six
        // before broker were accepted.
        QCOMPARE(device["error"].toString(),
                 "the update changed " + CHANGED_BY_UPDATE.join(", ")
                     + "; restoring them failed: the device refused broker=mqtt.example.org");
        QCOMPARE(device["data"]["settings_kept"].toBool(), false);
        QCOMPARE(strings(device["data"]["restored"]), QStringList());
        // The settings sent before the refusal are listed as well: the device took them, but
        // without a save they would not survive a restart.
        QCOMPARE(strings(device["data"]["not_restored"]), CHANGED_BY_UPDATE);
        // Stopped at the refusal: nothing after it sent, nothing saved.
        QCOMPARE(changes_in(commands_after_apply(rig.device())).last(), QStringLiteral("broker"));
        QCOMPARE(rig.device().saved_config("ip"), QStringLiteral("192.168.0.10"));
        QVERIFY(!shows_secret(rig));
    }

    // The restore's own faults once the device is back on its defaults: each is exit 1 (or 3 for
    // the link), names the settings the update changed, and claims none of them kept.
    void restoreThatFails_neverClaimedKept_data()
    {
        // Selects the branch of the hook below, from 0 to 3.
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // after "restoring them failed: "
        // Each setter is answered with ok but dropped, so every changed setting is still at its
        // default. The error names the first in save order, mode.
        QTest::newRow("setters answered ok, nothing kept: the read-back catches it")
            << 0 << exit_status::FAILED << "mode reads back as 'MOAS', not 'MQTT'";
        QTest::newRow("the save refused") << 1 << exit_status::FAILED << "the device refused to save to flash";
        // The setters go out as mode, transport, dhcp. The first two were answered; the third was
        // sent but its answer never came, so the message can only say that the device may have
        // taken it.
        QTest::newRow("the line hangs up at the third setting")
            << 2 << exit_status::NO_LINK
            << "link lost (Input/output error) while sending dhcp: the device took mode, transport and may have "
               "taken dhcp; nothing was saved";
        // The settings before the cut compare equal, so just the two that the cut dump cannot
        // prove are named.
        QTest::newRow("the read-back cut inside the password")
            << 3 << exit_status::FAILED << "the dump read back was cut: mqtt_user, mqtt_pass could not be compared";
    }
    void restoreThatFails_neverClaimedKept()
    {
        QFETCH(int, fault);
        QFETCH(int, status);
        QFETCH(QString, error);
        CliRig rig;
        serve(rig.device(), true);
        // The hook keeps its state behind shared pointers, so that copies of the lambda count on
        // together and a const call can still change it.
        auto setters = std::make_shared<int>(0);
        auto saved = std::make_shared<bool>(false);
        // Carries the password in Base64, one of the forms shows_secret() looks for, so an error
        // that quoted the cut dump would be noticed.
        const QByteArray cut = dump_with(";", QString::fromLatin1(SECRET.toUtf8().toBase64()), 180);
        after_apply(rig.device(), [=](const Request &request, const SimulatedDevice::ModelCall &model) {
            *saved = *saved || request.command == "save";
            // Answers without calling model(), so the simulated device never learns the value it
            // claims to have taken.
            if (fault == 0 && is_setter(request))
                return reply::bytes("ok;\r\n");
            if (fault == 1 && request.command == "save")
                return reply::bytes("error;\r\n");
            // The count goes up for setters in this case alone, thanks to the order of the
            // conditions: the first two reach the model and the third ends the link.
            if (fault == 2 && is_setter(request) && ++*setters == 3)
                return reply::hang_up();
            // The dump that follows the update has to stay whole, or the run would fail at the
            // comparison and never reach the restore. Only a dump asked for after the save is
            // replaced.
            if (fault == 3 && *saved && request.command == "config?")
                return reply::bytes(cut);
            return model();
        });
        QCOMPARE(
            rig.run({"flash", "-p", rig.port(), image_file(), "--wait", "10", "--fast", "--keep-settings", "--json"}),
            status);
        const QJsonObject device = rig.json()["devices"][0].toObject();
        QCOMPARE(device["ok"].toBool(), false);
        QCOMPARE(device["error"].toString(),
                 "the update changed " + CHANGED_BY_UPDATE.join(", ") + "; restoring them failed: " + error);
        QCOMPARE(device["data"]["settings_kept"].toBool(), false);
        QCOMPARE(strings(device["data"]["restored"]), QStringList());
        QCOMPARE(strings(device["data"]["not_restored"]), CHANGED_BY_UPDATE);
        QVERIFY2(!rig.err().contains("restored, saved to flash and read back"), qPrintable(rig.err()));
        QVERIFY(!shows_secret(rig));
    }

    // A password whose Base64 holds a short clean text ("off", a value of dhcp), in a dump after
    // the update that comes in two bursts, cut inside the password: the clean text stays as it is
    // in the restored rows, and nothing of the password shows.
    void passwordWhoseBase64HoldsACleanText_splitOverTwoReads_neverShown()
    {
        // In UTF-8 this is C3 A9 68 7D F0 9F 98 80, and in Base64 w6loffCfmIA=, with "off" as its
        // fourth to sixth characters.
        const QString secret = QStringLiteral("\u00e9h}\U0001F600");
        const QString base64 = QString::fromLatin1(secret.toUtf8().toBase64());
        // Guards the premise: with a password whose Base64 lacked this text, the test would pass
        // without testing anything.
        QVERIFY(base64.contains("off"));
        CliRig rig;
        serve(rig.device(), true);
        rig.device().set_saved_config("mqtt_pass", secret);
        after_apply(rig.device(), [](const Request &request, const SimulatedDevice::ModelCall &model) {
            if (request.command != "config?")
                return model();
            const Reply own = model();
            // Cut where the password's Base64 begins and a few characters into it.
            QByteArray bytes;
            // The model may answer in several steps; they are joined so that the position found
            // below counts from the start of the whole dump.
            for (const ReplyStep &step : own)
                bytes += step.bytes;
            // The name with its '=' is 10 characters long, so 13 is three characters into the
            // value: the first burst ends in w6l and the second starts with off. Neither burst
            // holds the whole password, so hiding it piece by piece in what arrives would miss it.
            const int at = bytes.indexOf("mqtt_pass=") + 13;
            return Reply{{0, bytes.left(at), false}, {40, bytes.mid(at), false}};
        });
        QCOMPARE(
            rig.run({"flash", "-p", rig.port(), image_file(), "--wait", "10", "--fast", "--keep-settings", "--json"}),
            exit_status::OK);
        QCOMPARE(rig.device().saved_config("mqtt_pass"), secret);
        QCOMPARE(rig.device().saved_config("dhcp"), QStringLiteral("off"));
        const QString all = rig.out() + rig.err();
        // Also looks for the first eight characters and for everything after the fourth, so a
        // password hidden in part is caught. The text "off" alone is not searched for, since it is
        // rightly shown as the value of dhcp.
        QVERIFY2(!all.contains(secret) && !all.contains(base64) && !all.contains(base64.left(8))
                     && !all.contains(base64.mid(4)),
                 qPrintable(all));
        QCOMPARE(strings(rig.json()["devices"][0]["data"]["restored"]), CHANGED_BY_UPDATE);

        // The text output has rows with old and new values, which the JSON list of names does not
        // show, so it takes a second run.
        CliRig text;
        serve(text.device(), true);
        text.device().set_saved_config("mqtt_pass", secret);
        QCOMPARE(text.run({"flash", "-p", text.port(), image_file(), "--wait", "10", "--fast", "--keep-settings"}),
                 exit_status::OK);
        // Hiding each piece of the password wherever it occurs would spoil the "off" in this row.
        QVERIFY2(text.out().split('\n').contains("restored dhcp: on \u2192 off"), qPrintable(text.out()));
        const QString shown = text.out() + text.err();
        QVERIFY2(!shown.contains(secret) && !shown.contains(base64), qPrintable(shown));
    }

    // Ctrl-C once the restore has begun: the settings under way, their save and the read-back are
    // finished first, then the run ends as interrupted, the settings kept and said so.
    void interruptDuringTheRestore_finishesItFirst()
    {
        CliRig rig;
        serve(rig.device(), true);
        CliEnvironment &environment = rig.environment;
        // The hook holds the environment by reference, which works because the rig that owns it
        // lives until the end of the test.
        after_apply(rig.device(), [&environment](const Request &request, const SimulatedDevice::ModelCall &model) {
            // Transport is the second of the ten settings, so eight setters, the save and the
            // read-back are still to come when the interrupt arrives.
            if (request.command.startsWith("transport="))
                environment.interrupts.fire();
            return model();
        });
        const int status =
            rig.run({"flash", "-p", rig.port(), image_file(), "--wait", "10", "--fast", "--keep-settings", "--json"});
        // The saved values are compared, not the running ones, so a restore that stopped before
        // its save would fail here.
        for (const auto &[key, value] : SERVED)
            QCOMPARE(rig.device().saved_config(key), value);
        const QJsonObject device = rig.json()["devices"][0].toObject();
        QCOMPARE(status, exit_status::INTERRUPTED);
        // The device counts as done although the run ends as interrupted: the exit status tells
        // how the run ended, this field how the device fared.
        QCOMPARE(device["ok"].toBool(), true);
        QVERIFY(rig.err().contains("interrupted: the settings under way, their save to flash and the read-back are "
                                   "finished first"));
        QCOMPARE(device["data"]["settings_kept"].toBool(), true);
        QCOMPARE(strings(device["data"]["restored"]), CHANGED_BY_UPDATE);
        QVERIFY(!shows_secret(rig));
    }

    // Back from the update the device hides a password it showed before: the kept one is written
    // back and saved, but it cannot be read back, and nothing claims it was.
    void passwordHiddenAfterTheUpdate_writtenNeverClaimedReadBack_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("standard output") << false;
        QTest::newRow("JSON") << true;
    }
    void passwordHiddenAfterTheUpdate_writtenNeverClaimedReadBack()
    {
        QFETCH(bool, json);
        CliRig rig;
        serve(rig.device(), true);
        // The hook changes nothing but the answer to config?. Setters and the save reach the
        // model, so the device really holds the password that its dump hides.
        after_apply(rig.device(), [](const Request &request, const SimulatedDevice::ModelCall &model) {
            if (request.command != "config?")
                return model();
            QByteArray bytes;
            for (const ReplyStep &step : model())
                bytes += step.bytes;
            // Points at the first character of the value. Everything from there up to the next ';'
            // is replaced, which gives mqtt_pass=****; and leaves the rest of the dump as it was.
            const int at = bytes.indexOf("mqtt_pass=") + 10;
            return reply::bytes(bytes.left(at) + "****" + bytes.mid(bytes.indexOf(';', at)));
        });
        QStringList arguments{"flash", "-p", rig.port(), image_file(), "--wait", "10", "--fast", "--keep-settings"};
        if (json)
            arguments << "--json";
        QCOMPARE(rig.run(arguments), exit_status::OK);
        QCOMPARE(rig.device().saved_config("mqtt_pass"), SECRET);
        QVERIFY(rig.err().contains("the device does not show its password: mqtt_pass was written, not compared"));
        // The usual summary line ends in "read back", which would claim too much here. The line
        // expected instead goes on after these words, so the newline tells the two apart.
        QVERIFY2(!rig.out().contains("read back\n"), qPrintable(rig.out()));
        if (json) {
            const QJsonObject data = flash_data(rig);
            // The password is listed both here and under restored: it was written and saved, but
            // its value could not be confirmed.
            QCOMPARE(strings(data["not_compared"]), QStringList{"mqtt_pass"});
            QCOMPARE(strings(data["restored"]), CHANGED_BY_UPDATE);
        } else {
            QVERIFY2(rig.out().split('\n').contains("10 setting(s) restored and saved to flash, read back but for "
                                                    "mqtt_pass, which the device does not show"),
                     qPrintable(rig.out()));
        }
        QVERIFY(!shows_secret(rig));
    }

    void deviceNotBackRunningTheImage_noRestore_data()
    {
        // How long the device stays silent after the update; -1 stands for a device that never
        // answers again.
        QTest::addColumn<int>("reboot_ms");
        QTest::addColumn<bool>("old_version"); // answers "version=1.2.3;" once back
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("never comes back")
            << -1 << false << exit_status::NO_LINK << "the device did not come back within 3 s";
        // The device is back well within the 3 s, so it is the version it reports that stops the
        // restore, not the wait.
        QTest::newRow("comes back running the old version")
            << 300 << true << exit_status::FAILED << "the device came back running 1.2.3, not the image's 2.1.0";
    }
    void deviceNotBackRunningTheImage_noRestore()
    {
        QFETCH(int, reboot_ms);
        QFETCH(bool, old_version);
        QFETCH(int, status);
        QFETCH(QString, error);
        CliRig rig;
        serve(rig.device(), true);
        // Comes after serve(), which has set 300.
        rig.device().set_reboot_silence_ms(reboot_ms);
        if (old_version) {
            auto applied = std::make_shared<bool>(false);
            rig.device().set_hook([applied](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                *applied = *applied || (request.kind == Request::Frame && request.cmd == df::CMD_APPLY);
                const Reply own = model();
                // An empty answer from the model is passed on as it is: a device that is still
                // silent must not seem to be back because of the hook. Once the model does answer
                // version?, the answer is replaced by the old version.
                if (!*applied || request.kind != Request::Text || request.command != "version?" || own.isEmpty())
                    return own;
                return reply::bytes("version=1.2.3;\r\n");
            });
        }
        // Waits 3 s instead of 10, because the device that never comes back uses up the whole
        // time.
        QCOMPARE(
            rig.run({"flash", "-p", rig.port(), image_file(), "--wait", "3", "--fast", "--keep-settings", "--json"}),
            status);
        const QJsonObject device = rig.json()["devices"][0].toObject();
        QCOMPARE(device["error"].toString(), error);
        QCOMPARE(device["data"]["settings_kept"].toBool(), false);
        QCOMPARE(strings(device["data"]["restored"]), QStringList());
        QVERIFY(rig.err().contains("the settings were not restored: the device is not back running the image"));
        // Neither a setter nor a save may reach a device that is not known to run the image, even
        // if it answers.
        QCOMPARE(changes_in(commands_after_apply(rig.device())), QStringList());
    }

    void dumpCutBeforeTheUpdate_flashesNothing()
    {
        CliRig rig;
        serve(rig.device(), true);
        const QByteArray cut = dump_with(";", QString::fromLatin1(SECRET.toUtf8().toBase64()), 120);
        // Cuts the dump from the first request on, so the hook needs no APPLY flag: the run is
        // meant to stop before there is one.
        rig.device().set_hook([cut](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            if (request.kind == Request::Text && request.command == "config?")
                return reply::bytes(cut);
            return model();
        });
        QCOMPARE(rig.run({"flash", "-p", rig.port(), image_file(), "--wait", "10", "--fast", "--keep-settings"}),
                 exit_status::FAILED);
        QCOMPARE(rig.err_lines().last(), rig.port()
                                             + ": error: the configuration dump was cut: the settings cannot be kept; "
                                               "nothing flashed");
        // Not a single frame arrived, so the update was not even begun. The settings have to be
        // complete before the flash, as afterwards the old values may be gone.
        QCOMPARE(frame_codes(rig.device()), QList<int>());
        QVERIFY(!shows_secret(rig));
    }

    // Ctrl-C while the settings are read before the update: an interrupt, not a cut dump, and
    // nothing flashed.
    void interruptWhileTheSettingsAreRead_flashesNothing()
    {
        CliRig rig;
        serve(rig.device(), true);
        CliEnvironment &environment = rig.environment;
        // The interrupt fires when the device gets the request, and the answer is held back, so
        // the command line is interrupted while it waits for the dump. Reporting a cut dump here
        // would blame the device for what the user did.
        rig.device().set_hook([&environment](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            if (request.kind == Request::Text && request.command == "config?")
                environment.interrupts.fire();
            return reply::delayed(model(), 200);
        });
        const int status =
            rig.run({"flash", "-p", rig.port(), image_file(), "--wait", "10", "--fast", "--keep-settings", "--json"});
        QCOMPARE(status, exit_status::INTERRUPTED);
        QCOMPARE(rig.json()["devices"][0]["error"].toString(), QStringLiteral("interrupted"));
        QCOMPARE(frame_codes(rig.device()), QList<int>());
    }

    void usageErrors_nothingSent_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the port and the image
        QTest::addColumn<QString>("error");
        QTest::newRow("flash without --wait")
            << QStringList{"flash", "--keep-settings"} << "--keep-settings needs --wait";
        // This test writes neither template.json nor boards.csv: the options alone must be
        // refused, before the files matter.
        QTest::newRow("line with a template")
            << QStringList{"line", "--keep-settings", "--config", "template.json"} << "without --config";
        QTest::newRow("line with an inventory")
            << QStringList{"line", "--keep-settings", "--inventory", "boards.csv"} << "without --config";
    }
    void usageErrors_nothingSent()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        CliRig rig;
        const bool line = arguments.first() == "line";
        QStringList command{arguments.first(), "-p", rig.port()};
        // The two commands take the image differently, after --image for line and as a plain
        // argument for flash. The options of the data row come last, so the first one becomes:
        // flash -p <port> <image> --keep-settings.
        command << (line ? QStringList{"--image", image_file()} : QStringList{image_file()}) << arguments.mid(1);
        QCOMPARE(rig.run(command), exit_status::USAGE);
        QVERIFY2(rig.err().contains(error), qPrintable(rig.err()));
        QCOMPARE(rig.requests_seen(), 0);
    }

    // On a line, the restore's failure is the board's: its record ends at a failed restore step
    // naming the settings, nothing claimed restored, and the line's exit status says so.
    void line_restoreThatFails_recordedFailed()
    {
        CliRig rig;
        serve(rig.device(), true);
        rig.device().refuse_setting("broker");
        const QString report = dir.filePath("keep-failed.jsonl");
        // A report left over with its newline would make run_line_until_recorded() interrupt
        // before the board is done.
        QFile::remove(report);
        const int status = run_line_until_recorded(rig, report);
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Parses only if the report holds exactly one record, since a second object after the
        // first is an error to QJsonDocument and would leave the record empty.
        const QJsonObject record = QJsonDocument::fromJson(file.readAll().trimmed()).object();
        // Each line run here is ended by Ctrl-C, so an interrupt is the normal end and the failure
        // can only come from the board.
        QCOMPARE(status, exit_status::FAILED);
        const QJsonObject last = record["steps"].toArray().last().toObject();
        QCOMPARE(last["name"].toString() + ' ' + last["result"].toString(), QStringLiteral("restore failed"));
        QVERIFY(last["error"].toString().startsWith("the update changed " + CHANGED_BY_UPDATE.join(", ")));
        QCOMPARE(strings(record["restored"]), QStringList());
        QVERIFY(rig.out().contains("0 passed, 1 failed"));
        QVERIFY(!shows_secret(rig));
    }

    void line_boardBackOnDefaults_restoredAndRecorded()
    {
        CliRig rig;
        serve(rig.device(), true);
        const QString report = dir.filePath("keep.jsonl");
        QFile::remove(report);
        const int status = run_line_until_recorded(rig, report);
        QCOMPARE(status, exit_status::OK);
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The report is a file of its own, which shows_secret() does not see, so it is searched
        // separately.
        QVERIFY(!bytes.contains(SECRET.toUtf8()));
        const QJsonObject record = QJsonDocument::fromJson(bytes.trimmed()).object();
        QStringList steps;
        for (const QJsonValue &step : record["steps"].toArray())
            steps.append(step["name"].toString() + ' ' + step["result"].toString());
        // The settings are read in the keep step before the flash, and put back once the reboot
        // step has found the board running again. The list is compared whole, so a step that is
        // added or left out fails the test.
        QCOMPARE(steps, QStringList({"check ok", "keep ok", "flash ok", "reboot ok", "restore ok"}));
        QCOMPARE(strings(record["restored"]), CHANGED_BY_UPDATE);
        // Covers all the settings of SERVED, including the password and the port, which the update
        // did not change.
        for (const auto &[key, value] : SERVED)
            QCOMPARE(rig.device().saved_config(key), value);
        QVERIFY(!shows_secret(rig));
    }
};

QTEST_GUILESS_MAIN(TestCliKeepSettings)
#include "test_cli_keep_settings.moc"
