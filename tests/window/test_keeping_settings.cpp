// The window's "Back up…" and "Restore…" and the settings kept across an update: the core's backup
// file written and read, the preview before anything is written, and a device that comes back from
// an update on its defaults offered its settings back.

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <sys/stat.h>

#include "backup_file.h"
#include "config_tab.h"
#include "console_capture.h"
#include "devices/station_zelvo.h"
#include "link_rig.h"
#include "main_window.h"
#include "modal_closer.h"
#include "ota_tab.h"
#include "restore_preview_dialog.h"
#include "settings_keeper.h"
#include "simulated_device.h"
#include "status_line.h"
#include "widgets/progress_button.h"
#include "widgets/wrapping_label.h"
#include "window_parts.h"
#include "window_rig.h"

namespace {

const QString SERIAL = QStringLiteral("SIM0042");
// The watchdog's first ping (2 s) and its 0.3 s time-out, with room to spare.
constexpr int WATCHDOG_WAIT_MS = 5000;
constexpr int UPLOAD_WAIT_MS = 30000;
// A few looks of the watch, each at most a type query's wait.
constexpr int LOOKS_WAIT_MS = 8000;
constexpr int PREVIEW_WAIT_MS = 5000;
// The password the device discloses, and one a file brings; neither may show anywhere.
const QString DEVICE_PASSWORD = QStringLiteral("s3cret-Device-pw");
const QString FILE_PASSWORD = QStringLiteral("hunter2-File-pw");

// The settings in save order, as the device model holds them after set_config.
const QStringList KEYS{QStringLiteral("mode"),      QStringLiteral("transport"), QStringLiteral("dhcp"),
                       QStringLiteral("ip"),        QStringLiteral("gateway"),   QStringLiteral("netmask"),
                       QStringLiteral("port"),      QStringLiteral("broker"),    QStringLiteral("mqtt_client"),
                       QStringLiteral("mqtt_user"), QStringLiteral("mqtt_pass")};

// A backup document spelt here, not by the product's writer: the device's defaults, with `changes`.
QByteArray backup_json(const QJsonObject &changes = {}, int format = 1, const QString &device = "StationZelvo")
{
    QJsonObject settings{{"mode", "MOAS"},
                         {"transport", "USB"},
                         {"dhcp", "on"},
                         {"ip", "192.168.1.100"},
                         {"gateway", "192.168.1.1"},
                         {"netmask", "255.255.255.0"},
                         {"port", "28050"},
                         {"broker", "192.168.1.50:1883"},
                         {"mqtt_client", "antenna_box"},
                         {"mqtt_user", "user"},
                         {"mqtt_pass", DEVICE_PASSWORD}};
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            settings.remove(it.key());
        else
            settings.insert(it.key(), it.value());
    }
    const QJsonObject root{
        {"format_version", format}, {"device", device}, {"firmware_version", "1.2.3"}, {"settings", settings}};
    return QJsonDocument(root).toJson();
}

// The texts of a preview, as the user sees them.
struct Preview
{
    QString title;
    QString source;
    // "key: text", and whether the row is dimmed.
    QStringList rows;
    QList<bool> dimmed;
    QString all_text() const { return title + source + rows.join(QLatin1Char('\n')); }
};

// A window whose port list is the one simulated device, with a USB serial number, so that the
// watch finds it again after an update.
class KeepRig : public WindowParts
{
public:
    KeepRig() : WindowParts(window) {}

    ConsoleCapture console;
    SimulatedDevice device;
    MainWindow window{nullptr, [this] { return QList<PortInfo>{port()}; }};
    ModalCloser closer;
    QTemporaryDir dir;
    // What the save dialog was offered; the pickers answer with these paths.
    QString suggested;
    QString save_path;
    QString open_path;
    int pickers_asked = 0;
    // The preview, when one showed, and how to answer it.
    std::optional<Preview> preview;
    bool confirm = true;
    // Whether the device's dump shows its password (set before start()).
    bool disclose = true;
    // When set, the preview stays open until this holds: a user slow to answer.
    std::function<bool()> answer_when;

    PortInfo port() const { return {device.port_path(), "StationZelvo", "Zelvo", SERIAL, {}, {}}; }
    SettingsKeeper *keeper() const { return window.findChild<SettingsKeeper *>(QStringLiteral("settings_keeper")); }
    QString status() const { return connection_status_label()->text(); }
    QPushButton *action_btn() const { return window.findChild<QPushButton *>(QStringLiteral("status_action_btn")); }

    bool start()
    {
        device.set_dump_password_masked(!disclose);
        device.set_config(QStringLiteral("mqtt_pass"), DEVICE_PASSWORD);
        if (!dir.isValid() || !device.start())
            return false;
        window.show();
        refresh_btn()->click();
        keeper()->save_picker = [this](const QString &name) {
            ++pickers_asked;
            suggested = name;
            return save_path;
        };
        keeper()->open_picker = [this] {
            ++pickers_asked;
            return open_path;
        };
        // The preview is answered from the event loop its exec() runs, as a user would.
        answerer_.setInterval(10);
        QObject::connect(&answerer_, &QTimer::timeout, &answerer_, [this] { answer_preview(); });
        answerer_.start();
        return true;
    }
    bool connect_device()
    {
        port_combo()->setCurrentIndex(port_combo()->findText(device.port_path()));
        connect_btn()->click();
        return WindowRig::looks_connected(window);
    }
    // The requests the device got since the last clear that would change it.
    QStringList writes() const
    {
        QStringList found;
        for (const QString &command : device.commands()) {
            if (command.contains(QLatin1Char('=')) || command == QLatin1String("save"))
                found.append(command);
        }
        return found;
    }
    QStringList device_settings() const
    {
        QStringList values;
        for (const QString &key : KEYS)
            values.append(key + QLatin1Char('=') + device.config(key));
        return values;
    }
    QStringList saved_settings() const
    {
        QStringList values;
        for (const QString &key : KEYS)
            values.append(key + QLatin1Char('=') + device.saved_config(key));
        return values;
    }
    QString write_file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        return ::write_file(path, bytes) ? path : QString();
    }

private:
    void answer_preview()
    {
        auto *dialog = qobject_cast<RestorePreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || (answer_when && !answer_when()))
            return;
        Preview seen;
        seen.title = dialog->windowTitle();
        seen.source = dialog->source_label->text();
        for (int index = 0; index < dialog->preview_table->topLevelItemCount(); ++index) {
            const QTreeWidgetItem *item = dialog->preview_table->topLevelItem(index);
            seen.rows.append(item->text(0) + QStringLiteral(": ") + item->text(1));
            seen.dimmed.append(item->isDisabled());
            seen.source += item->toolTip(0) + item->toolTip(1);
        }
        preview = seen;
        (confirm ? dialog->confirm_btn : dialog->cancel_btn)->click();
    }

    QTimer answerer_;
};

} // namespace

class TestKeepingSettings : public QObject
{
    Q_OBJECT

private slots:
    // After the three buttons, in one row; live while connected, locked while an upload runs.
    void buttons_afterTheThree_lockedDuringUpload()
    {
        KeepRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connect_device());
        StationZelvoWidget *form = rig.form();
        QVERIFY(form);
        QCOMPARE(form->backup_btn->objectName(), QStringLiteral("backup_btn"));
        QCOMPARE(form->restore_btn->objectName(), QStringLiteral("restore_btn"));
        QCOMPARE(form->backup_btn->text(), QStringLiteral("Back up…"));
        QCOMPARE(form->restore_btn->text(), QStringLiteral("Restore…"));
        const QList<QPushButton *> row{form->save_btn, form->reset_btn, form->reboot_btn, form->backup_btn,
                                       form->restore_btn};
        // Once the form is laid out on the shown page.
        QTRY_VERIFY(form->restore_btn->x() > form->save_btn->x());
        for (int index = 1; index < row.size(); ++index) {
            QVERIFY(row[index - 1]->x() < row[index]->x());
            QCOMPARE(row[index]->y(), row[0]->y());
        }
        QVERIFY(form->backup_btn->isEnabled() && form->restore_btn->isEnabled());

        QVERIFY(WindowRig::choose_image(rig.window, rig.dir.filePath("fw.bin"), image_with_version(6000, 2, 0, 0)));
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        QVERIFY(finished.isValid());
        bool seen_locked = false;
        bool seen_live = false;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            if (rig.window.ota_in_progress() && rig.form())
                (rig.form()->backup_btn->isEnabled() || rig.form()->restore_btn->isEnabled() ? seen_live
                                                                                             : seen_locked) = true;
        });
        probe.start(0);
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        probe.stop();
        QVERIFY(seen_locked);
        QVERIFY(!seen_live);
    }

    // The same file as zelvo-cli's: the core's format, the password in it, mode 0600, replacing an
    // older file whole; the dialog suggests the serial number and the date.
    void backUp_writesThePrivateFile()
    {
        KeepRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connect_device());
        rig.save_path = rig.write_file("station.json", "an older file, readable by all");
        QVERIFY(QFile::setPermissions(rig.save_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        rig.device.clear_requests();
        rig.form()->backup_btn->click();

        QCOMPARE(rig.suggested, QStringLiteral("%1-%2.json").arg(SERIAL, QDate::currentDate().toString(Qt::ISODate)));
        QCOMPARE(rig.status(), QStringLiteral("Backup written to %1").arg(rig.save_path));
        struct stat info
        {};
        QCOMPARE(::stat(QFile::encodeName(rig.save_path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        const backup_file::Parsed parsed = backup_file::load(rig.save_path);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.backup.device, QStringLiteral("StationZelvo"));
        QCOMPARE(parsed.backup.firmware_version, QStringLiteral("1.2.3"));
        for (const QString &key : KEYS)
            QCOMPARE(parsed.backup.settings.value(key), rig.device.config(key));
        QCOMPARE(rig.writes(), QStringList());
        // Nowhere but in the file.
        QVERIFY(!rig.status().contains(DEVICE_PASSWORD));
        QVERIFY(!rig.debug_console()->toPlainText().contains(DEVICE_PASSWORD));
    }

    void backUp_suggestedName_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name"); // before "-{date}.json"
        QTest::newRow("serial number") << "/dev/ttyACM0"
                                       << "SIM0042"
                                       << "SIM0042";
        QTest::newRow("no serial: the port") << "/dev/pts/7"
                                             << ""
                                             << "pts_7";
        QTest::newRow("a raw TCP URL") << "tcp://station-3:2000"
                                       << ""
                                       << "station-3_2000";
        QTest::newRow("an IPv6 URL") << "rfc2217://[::1]:2001"
                                     << "SIM1"
                                     << "::1_2001";
        QTest::newRow("a serial that climbs folders") << "/dev/ttyACM0"
                                                      << "../../etc/x"
                                                      << ".._.._etc_x";
        QTest::newRow("a serial with an escape sequence") << "/dev/ttyACM0"
                                                          << "A\x1b[2JB"
                                                          << "A_[2JB";
        QTest::newRow("a serial with a line break") << "/dev/ttyACM0"
                                                    << "A\nB\rC"
                                                    << "A_B_C";
        QTest::newRow("a serial with a right-to-left override") << "/dev/ttyACM0"
                                                                << "A\u202enosj.exe"
                                                                << "A_nosj.exe";
        QTest::newRow("a serial with a zero-width space") << "/dev/ttyACM0"
                                                          << "A\u200bB"
                                                          << "A_B";
    }

    // The save dialog's suggestion is one plain file name in the folder the dialog shows: what the
    // device reports as its serial number neither leaves that folder nor hides control characters.
    void backUp_suggestedName()
    {
        QFETCH(QString, port);
        QFETCH(QString, serial);
        QFETCH(QString, name);
        const QDate date(2027, 1, 4);
        const PortInfo device{port, "StationZelvo", "Zelvo", serial, {}, {}};
        QCOMPARE(SettingsKeeper::suggested_name(device, date), name + QStringLiteral("-2027-01-04.json"));
    }

    void backUp_refusedOrNotWritten_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("asks_file");
        QTest::addColumn<QString>("says");
        QTest::newRow("dump cut before its end")
            << "cut" << false << "No backup: the configuration dump was cut: nothing written";
        QTest::newRow("no answer to the dump") << "silent" << false << "No backup: no answer to the configuration dump";
        QTest::newRow("folder gone") << "no folder" << true << "No backup: cannot write %1: No such file or directory";
        QTest::newRow("a folder of that name") << "folder" << true << "No backup: cannot write %1: not a regular file";
        QTest::newRow("cancelled in the dialog") << "cancel" << true << QString();
    }

    // Refused before the dialog when the dump makes no backup; nothing on disk when the file
    // cannot be written.
    void backUp_refusedOrNotWritten()
    {
        QFETCH(QString, fault);
        QFETCH(bool, asks_file);
        QFETCH(QString, says);

        KeepRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connect_device());
        const QString before = rig.status();
        rig.save_path = rig.dir.filePath("station.json");
        if (fault == QLatin1String("cut")) {
            rig.device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                return request.command == QLatin1String("config?")
                           ? reply::bytes("mode=MOAS;transport=USB;dhcp=on;ip=192.168.1.100;config_end;")
                           : model();
            });
        } else if (fault == QLatin1String("silent")) {
            rig.device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                return request.command == QLatin1String("config?") ? reply::silence() : model();
            });
        } else if (fault == QLatin1String("no folder")) {
            rig.save_path = rig.dir.filePath("gone/station.json");
        } else if (fault == QLatin1String("folder")) {
            QVERIFY(QDir(rig.dir.path()).mkdir("station.json"));
        } else {
            rig.save_path.clear();
        }
        rig.form()->backup_btn->click();

        QCOMPARE(rig.pickers_asked, asks_file ? 1 : 0);
        QCOMPARE(rig.status(), says.isEmpty() ? before : says.arg(rig.save_path));
        // Nothing was left beside it either, not even the temporary file.
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A device that hides its password makes a backup without it, as zelvo-cli's does, and says so.
    void backUp_passwordHidden_saysTheBackupHasNone()
    {
        KeepRig rig;
        rig.disclose = false;
        QVERIFY(rig.start());
        QVERIFY(rig.connect_device());
        rig.save_path = rig.dir.filePath("station.json");
        rig.form()->backup_btn->click();
        QCOMPARE(rig.status(), QStringLiteral("Backup written to %1; the device does not disclose its password: the "
                                              "backup has none")
                                   .arg(rig.save_path));
        const backup_file::Parsed parsed = backup_file::load(rig.save_path);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QVERIFY(!parsed.backup.settings.contains(QStringLiteral("mqtt_pass")));
    }

    void restore_badFileRefusedWithNothingSent_data()
    {
        QTest::addColumn<QByteArray>("content"); // "(none)": no file; "(folder)": a folder
        QTest::addColumn<QString>("says");       // after "Nothing restored: {path}: "
        QTest::newRow("empty") << QByteArray() << "refused, not valid JSON";
        QTest::newRow("cut") << backup_json().left(60) << "refused, not valid JSON";
        QTest::newRow("not an object") << QByteArray("[1, 2]") << "refused, not a backup";
        QTest::newRow("newer format") << backup_json({}, 2)
                                      << "refused, unknown format version 2 (this tool reads version 1)";
        QTest::newRow("another device type")
            << backup_json({}, 1, "OtherBox") << "refused, a backup of device type 'OtherBox', not StationZelvo";
        QTest::newRow("a setting missing")
            << backup_json({{"gateway", QJsonValue::Null}}) << "refused, the setting gateway is missing";
        QTest::newRow("an unknown setting") << backup_json({{"colour", "red"}}) << "refused, unknown setting 'colour'";
        QTest::newRow("a bad address") << backup_json({{"ip", "999.1.1.1"}}) << "refused, invalid ip";
        QTest::newRow("a value not a text")
            << backup_json({{"port", 28050}}) << "refused, the value of port is not a text";
        QTest::newRow("too large") << QByteArray(backup_file::MAX_FILE_SIZE + 1, ' ') << "too large for a backup";
        QTest::newRow("no such file") << QByteArray("(none)") << "no such file";
        QTest::newRow("a folder") << QByteArray("(folder)") << "not a regular file";
    }

    // The core's checks and words; no preview, and not one exchange with the device.
    void restore_badFileRefusedWithNothingSent()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, says);

        KeepRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connect_device());
        rig.open_path = rig.dir.filePath("station.json");
        if (content == "(folder)")
            QVERIFY(QDir(rig.dir.path()).mkdir("station.json"));
        else if (content != "(none)")
            QVERIFY(::write_file(rig.open_path, content));
        rig.device.clear_requests();
        rig.form()->restore_btn->click();

        const QString expected = QStringLiteral("Nothing restored: %1: %2").arg(rig.open_path, says);
        QVERIFY2(rig.status().startsWith(expected), qPrintable(rig.status()));
        QVERIFY(!rig.preview);
        QCOMPARE(rig.device.commands().filter(QRegularExpression("^(?!ping$)")), QStringList());
    }

    void restore_previewThenWrite_data()
    {
        QTest::addColumn<bool>("file_password_differs");
        QTest::addColumn<bool>("disclose");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("password changes, confirmed") << true << true << true;
        QTest::newRow("password the same, confirmed") << false << true << true;
        // Written all the same, and never claimed as compared.
        QTest::newRow("password the device hides, confirmed") << false << false << true;
        QTest::newRow("cancelled") << true << true << false;
    }

    // One row per setting, "device → file", the unchanged ones dimmed, the password's only
    // "unchanged" or "changes"; confirmed, every setting written, saved and read back; cancelled,
    // nothing written.
    void restore_previewThenWrite()
    {
        QFETCH(bool, file_password_differs);
        QFETCH(bool, disclose);
        QFETCH(bool, confirm);

        KeepRig rig;
        rig.disclose = disclose;
        QVERIFY(rig.start());
        QVERIFY(rig.connect_device());
        const QString password = file_password_differs ? FILE_PASSWORD : DEVICE_PASSWORD;
        rig.open_path = rig.write_file(
            "station.json",
            backup_json({{"dhcp", "off"}, {"ip", "10.0.0.20"}, {"broker", "10.0.0.5:1883"}, {"mqtt_pass", password}}));
        rig.confirm = confirm;
        const QStringList before = rig.device_settings();
        const QString status_before = rig.status();
        rig.device.clear_requests();
        rig.form()->restore_btn->click();

        QVERIFY(rig.preview);
        const Preview &preview = *rig.preview;
        QCOMPARE(preview.title, QStringLiteral("Restore Settings"));
        const QStringList rows{"mode: MOAS → MOAS",
                               "transport: USB → USB",
                               "dhcp: on → off",
                               "ip: 192.168.1.100 → 10.0.0.20",
                               "gateway: 192.168.1.1 → 192.168.1.1",
                               "netmask: 255.255.255.0 → 255.255.255.0",
                               "port: 28050 → 28050",
                               "broker: 192.168.1.50:1883 → 10.0.0.5:1883",
                               "mqtt_client: antenna_box → antenna_box",
                               "mqtt_user: user → user",
                               file_password_differs || !disclose ? "mqtt_pass: changes" : "mqtt_pass: unchanged"};
        QCOMPARE(preview.rows, rows);
        const QList<bool> dimmed{
            true, true, false, false, true, true, true, false, true, true, !file_password_differs && disclose};
        QCOMPARE(preview.dimmed, dimmed);
        for (const QString &secret : {DEVICE_PASSWORD, FILE_PASSWORD}) {
            QVERIFY(!preview.all_text().contains(secret));
            QVERIFY(!preview.all_text().contains(QString::fromLatin1(secret.toUtf8().toBase64())));
        }

        if (!confirm) {
            QCOMPARE(rig.writes(), QStringList());
            QCOMPARE(rig.device_settings(), before);
            QCOMPARE(rig.status(), status_before);
            return;
        }
        QCOMPARE(rig.status(), QStringLiteral("The settings from %1 are on the device and saved%2")
                                   .arg(rig.open_path, disclose ? QString()
                                                                : QStringLiteral("; the device does not show "
                                                                                 "mqtt_pass: written, not compared")));
        QStringList expected{"mode=MOAS",      "transport=USB",        "dhcp=off",
                             "ip=10.0.0.20",   "gateway=192.168.1.1",  "netmask=255.255.255.0",
                             "port=28050",     "broker=10.0.0.5:1883", "mqtt_client=antenna_box",
                             "mqtt_user=user", "mqtt_pass=" + password};
        QCOMPARE(rig.device_settings(), expected);
        QCOMPARE(rig.saved_settings(), expected);
        // The form shows what the device has now, so that its next save keeps it.
        QCOMPARE(rig.form()->ip_edit->text(), QStringLiteral("10.0.0.20"));
        for (const QString &secret : {DEVICE_PASSWORD, FILE_PASSWORD}) {
            QVERIFY(!rig.status().contains(secret));
            QVERIFY(!rig.debug_console()->toPlainText().contains(secret));
            QVERIFY(!rig.console.out.join('\n').contains(secret));
        }
        QCOMPARE(rig.closer.titles(), QStringList());
    }

    void restore_stopped_namesWhatWasLeft_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("says"); // %1 the file; for a lost link, ^ stands for the system's text
        QTest::newRow("a setting refused")
            << "refused"
            << "The settings from %1 are not all on the device: the device refused broker. Written, not "
               "saved: mode, transport, dhcp, ip, gateway, netmask, port. Not written: broker, "
               "mqtt_client, mqtt_user, mqtt_pass";
        QTest::newRow("the link lost while a setting goes out")
            << "hang up"
            << "The settings from %1 are not all on the device: the link failed (^). Written, not saved: "
               "mode, transport, dhcp, ip, gateway, netmask, port. Perhaps taken: broker. Not written: "
               "mqtt_client, mqtt_user, mqtt_pass";
        QTest::newRow("a setting answered, not kept")
            << "not kept"
            << "The settings from %1 are not all on the device: broker does not read back as written. Written "
               "and saved, not verified: mode, transport, dhcp, ip, gateway, netmask, port, broker, mqtt_client, "
               "mqtt_user, mqtt_pass";
        // Silence is no refusal: the device may have taken it, and only its answer was lost.
        QTest::newRow("a setting unanswered")
            << "silent setting"
            << "The settings from %1 are not all on the device: no answer to broker. Written, not saved: mode, "
               "transport, dhcp, ip, gateway, netmask, port. Perhaps taken: broker. Not written: mqtt_client, "
               "mqtt_user, mqtt_pass";
        QTest::newRow("the save unanswered")
            << "silent save"
            << "The settings from %1 are not all on the device: no answer to the save to flash. Written, perhaps "
               "saved: mode, transport, dhcp, ip, gateway, netmask, port, broker, mqtt_client, mqtt_user, mqtt_pass";
        QTest::newRow("the save refused") << "no save"
                                          << "The settings from %1 are not all on the device: the device refused to "
                                             "save to flash. Written, not saved: mode, transport, dhcp, ip, gateway, "
                                             "netmask, port, broker, mqtt_client, mqtt_user, mqtt_pass";
    }

    // Where a restore stopped: the status bar names why, what was written and not saved, and what
    // was not written, never a success.
    void restore_stopped_namesWhatWasLeft()
    {
        QFETCH(QString, fault);
        QFETCH(QString, says);

        KeepRig rig;
        if (fault == QLatin1String("refused"))
            rig.device.refuse_setting(QStringLiteral("broker"));
        QVERIFY(rig.start());
        QVERIFY(rig.connect_device());
        if (fault == QLatin1String("not kept")) {
            // "ok" to the setter, and the value never taken.
            rig.device.set_hook([](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                return request.command.startsWith(QLatin1String("broker=")) ? reply::bytes("ok;") : model();
            });
        } else if (fault != QLatin1String("refused")) {
            const QString command = fault == QLatin1String("hang up") || fault == QLatin1String("silent setting")
                                        ? QStringLiteral("broker=")
                                        : QStringLiteral("save");
            const Reply reply = fault == QLatin1String("hang up")           ? reply::hang_up()
                                : fault.startsWith(QLatin1String("silent")) ? reply::silence()
                                                                            : reply::bytes("error;");
            rig.device.set_hook([command, reply](const Request &request, int, const SimulatedDevice::ModelCall &model) {
                return request.command.startsWith(command) ? reply : model();
            });
        }
        rig.open_path = rig.write_file("station.json", backup_json({{"broker", "10.0.0.5:1883"}}));
        rig.form()->restore_btn->click();
        QVERIFY(rig.preview);
        const QStringList parts = says.arg(rig.open_path).split(QLatin1Char('^'));
        QVERIFY2(rig.status().startsWith(parts.first()) && rig.status().endsWith(parts.last()),
                 qPrintable(rig.status()));
        QVERIFY(!rig.status().contains(QStringLiteral("are on the device and saved")));
        if (fault == QLatin1String("hang up")) {
            // What was written stays said once the window has seen the link gone; the watchdog's
            // "stopped answering" does not take its place.
            QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WATCHDOG_WAIT_MS);
            QVERIFY2(rig.status().startsWith(parts.first()) && rig.status().endsWith(parts.last()),
                     qPrintable(rig.status()));
            QCOMPARE(rig.action_btn()->text(), QStringLiteral("Reconnect when back"));
        }
    }

    void update_linkLostWithPreviewOpen_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("then cancelled") << false;
        QTest::newRow("then confirmed") << true;
    }

    // The device unplugged while the preview of the kept settings is open: the watchdog's text and
    // its "Reconnect when back" stand, with nothing written; "Restore them" is not offered for a
    // device that is gone, and the settings stay kept for when it is back.
    void update_linkLostWithPreviewOpen()
    {
        QFETCH(bool, confirm);

        KeepRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connect_device());
        SettingsKeeper *keeper = rig.keeper();
        const SettingsKeeper::Clock::time_point at = SettingsKeeper::Clock::now();
        keeper->keep_for_upload([](const QString &line) { QFAIL(qPrintable(line)); }, at);
        rig.device.set_config(QStringLiteral("ip"), QStringLiteral("192.168.0.10"));
        rig.form()->load_all_config();
        keeper->device_connected(QStringLiteral("Connected"), at);
        QCOMPARE(rig.action_btn()->text(), QStringLiteral("Restore them"));

        rig.confirm = confirm;
        rig.answer_when = [&rig] {
            if (!rig.device.is_hung_up())
                rig.device.hang_up();
            return !rig.link_open();
        };
        rig.device.clear_requests();
        rig.action_btn()->click();
        QVERIFY(rig.preview);
        QVERIFY2(rig.status().startsWith(QStringLiteral("Device stopped answering")), qPrintable(rig.status()));
        QVERIFY(rig.action_btn()->isVisible());
        QCOMPARE(rig.action_btn()->text(), QStringLiteral("Reconnect when back"));
        QCOMPARE(rig.writes(), QStringList());
        QVERIFY(keeper->keeps());
    }

    // A restore from a file after the update is a restore too: the kept settings go with it, and a
    // later connect does not count what the file wrote as changed by the update.
    void update_restoredFromAFile_keptDropped()
    {
        KeepRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connect_device());
        SettingsKeeper *keeper = rig.keeper();
        const SettingsKeeper::Clock::time_point at = SettingsKeeper::Clock::now();
        keeper->keep_for_upload([](const QString &line) { QFAIL(qPrintable(line)); }, at);
        rig.device.set_config(QStringLiteral("ip"), QStringLiteral("192.168.0.10"));
        rig.form()->load_all_config();
        keeper->device_connected(QStringLiteral("Connected"), at);
        QCOMPARE(rig.action_btn()->text(), QStringLiteral("Restore them"));

        rig.open_path = rig.write_file("station.json", backup_json({{"broker", "10.0.0.5:1883"}}));
        rig.form()->restore_btn->click();
        QVERIFY(rig.preview);
        QCOMPARE(rig.status(), QStringLiteral("The settings from %1 are on the device and saved").arg(rig.open_path));
        QVERIFY(!keeper->keeps());
        keeper->device_connected(QStringLiteral("Connected"), at);
        QVERIFY(!rig.action_btn()->isVisible());
    }

    void update_keptSettings_data()
    {
        QTest::addColumn<bool>("reset_on_update");
        QTest::addColumn<bool>("cancel_first");
        QTest::newRow("back on its defaults: restored") << true << false;
        QTest::newRow("back on its defaults: cancelled, then restored") << true << true;
        QTest::newRow("keeps its settings: no button") << false << false;
    }

    // Settings kept from before the upload; back from the install on its defaults, the device is
    // offered them in the status bar, and "Restore them" leads through the preview to the same
    // settings as before the update. A device that kept its settings gets no button.
    void update_keptSettings()
    {
        QFETCH(bool, reset_on_update);
        QFETCH(bool, cancel_first);

        KeepRig rig;
        rig.device.set_reset_on_update(reset_on_update);
        // Longer than the watchdog takes to notice, as a real install is.
        rig.device.set_reboot_silence_ms(3000);
        QVERIFY(rig.start());
        // Settings of its own, saved, which the update's defaults differ from.
        rig.device.set_saved_config(QStringLiteral("dhcp"), QStringLiteral("off"));
        rig.device.set_saved_config(QStringLiteral("ip"), QStringLiteral("10.0.0.20"));
        rig.device.set_saved_config(QStringLiteral("gateway"), QStringLiteral("10.0.0.1"));
        rig.device.set_saved_config(QStringLiteral("broker"), QStringLiteral("10.0.0.5:1883"));
        rig.device.set_saved_config(QStringLiteral("mqtt_pass"), DEVICE_PASSWORD);
        QVERIFY(rig.connect_device());
        const QStringList before = rig.device_settings();

        QVERIFY(WindowRig::choose_image(rig.window, rig.dir.filePath("fw.bin"), image_with_version(3000, 2, 0, 0)));
        QSignalSpy finished(rig.ota_tab(), &OTATab::ota_finished);
        QVERIFY(finished.isValid());
        rig.upload_btn()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, UPLOAD_WAIT_MS);
        QVERIFY(finished.at(0).at(0).toBool());
        QVERIFY(rig.keeper()->keeps());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.link_open(), WATCHDOG_WAIT_MS);
        // The watch connects once the device answers again.
        rig.action_btn()->click();
        QTRY_VERIFY_WITH_TIMEOUT(WindowRig::looks_connected(rig.window), LOOKS_WAIT_MS);
        QCOMPARE(rig.device.config(QStringLiteral("ip")),
                 reset_on_update ? SimulatedDevice::update_default(QStringLiteral("ip")) : QStringLiteral("10.0.0.20"));

        if (!reset_on_update) {
            QCOMPARE(rig.status(), QStringLiteral("Running 2.0.0, as uploaded"));
            QVERIFY(!rig.action_btn()->isVisible());
            QCOMPARE(rig.device_settings(), before);
            return;
        }
        // dhcp, ip, gateway, broker, mqtt_client, mqtt_user and the password differ from the defaults.
        QCOMPARE(rig.status(), QStringLiteral("Running 2.0.0, as uploaded — The update changed 7 settings"));
        QVERIFY(rig.action_btn()->isVisible());
        QCOMPARE(rig.action_btn()->text(), QStringLiteral("Restore them"));
        QVERIFY(rig.device_settings() != before);

        if (cancel_first) {
            rig.confirm = false;
            rig.device.clear_requests();
            rig.action_btn()->click();
            QVERIFY(rig.preview);
            QCOMPARE(rig.writes(), QStringList());
            // Offered again, for when the user is ready.
            QVERIFY(rig.action_btn()->isVisible());
            QCOMPARE(rig.action_btn()->text(), QStringLiteral("Restore them"));
            rig.preview.reset();
            rig.confirm = true;
        }
        rig.action_btn()->click();
        QVERIFY(rig.preview);
        QVERIFY(rig.preview->rows.contains(QStringLiteral("ip: 192.168.0.10 → 10.0.0.20")));
        QVERIFY(rig.preview->rows.contains(QStringLiteral("mqtt_pass: changes")));
        QVERIFY(!rig.preview->all_text().contains(DEVICE_PASSWORD));
        QCOMPARE(rig.status(), QStringLiteral("The settings from before the update are on the device and saved"));
        QCOMPARE(rig.device_settings(), before);
        QCOMPARE(rig.saved_settings(), before);
        QVERIFY(!rig.keeper()->keeps());
        QVERIFY(!rig.action_btn()->isVisible());
        QCOMPARE(rig.closer.titles(), QStringList());
    }

    void update_keptDropped_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("another device connected") << "other device";
        QTest::newRow("ten minutes gone") << "later";
        QTest::newRow("the upload failed") << "failed";
    }

    // Kept for the one upload and its device only.
    void update_keptDropped()
    {
        QFETCH(QString, then);

        KeepRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connect_device());
        SettingsKeeper *keeper = rig.keeper();
        const SettingsKeeper::Clock::time_point at = SettingsKeeper::Clock::now();
        keeper->keep_for_upload([](const QString &line) { QFAIL(qPrintable(line)); }, at);
        QVERIFY(keeper->keeps());
        rig.device.set_config(QStringLiteral("ip"), QStringLiteral("192.168.0.10"));
        rig.form()->load_all_config();

        if (then == QLatin1String("failed")) {
            emit rig.ota_tab()->ota_finished(false);
            QVERIFY(!keeper->keeps());
            return;
        }
        if (then == QLatin1String("other device"))
            rig.window.current_device = PortInfo{"/dev/ttyACM7", "StationZelvo", "Zelvo", "SIM9999", {}, {}};
        keeper->device_connected(
            QStringLiteral("Connected"),
            then == QLatin1String("later") ? at + SettingsKeeper::KEEP_FOR + std::chrono::seconds(1) : at);
        QVERIFY(!keeper->keeps());
        QVERIFY(!rig.action_btn()->isVisible());
    }

    // "Reset to Defaults" changes the device as a save does: the settings kept for an upload are
    // read again, so a device that keeps them across the update is not offered the ones from
    // before the reset.
    void update_afterReset_keepsTheDefaults()
    {
        KeepRig rig;
        rig.device.set_saved_config(QStringLiteral("ip"), QStringLiteral("10.0.0.20"));
        rig.device.set_saved_config(QStringLiteral("broker"), QStringLiteral("10.0.0.5:1883"));
        QVERIFY(rig.start());
        QVERIFY(rig.connect_device());
        QCOMPARE(rig.form()->ip_edit->text(), QStringLiteral("10.0.0.20"));
        rig.closer.answer_next(QMessageBox::Yes);
        rig.form()->reset_btn->click();
        QCOMPARE(rig.closer.titles(), QStringList({"Confirm", "Success"}));
        QCOMPARE(rig.device.config(QStringLiteral("ip")), QStringLiteral("192.168.1.100"));

        SettingsKeeper *keeper = rig.keeper();
        const SettingsKeeper::Clock::time_point at = SettingsKeeper::Clock::now();
        keeper->keep_for_upload([](const QString &line) { QFAIL(qPrintable(line)); }, at);
        QVERIFY(keeper->keeps());
        // Back from an update that kept what the device had: its defaults since the reset.
        rig.form()->load_all_config();
        keeper->device_connected(QStringLiteral("Running 2.0.0, as uploaded"), at);
        QVERIFY(!rig.action_btn()->isVisible());
        QVERIFY2(!rig.status().contains(QStringLiteral("The update changed")), qPrintable(rig.status()));
    }
};

QTEST_MAIN(TestKeepingSettings)
#include "test_keeping_settings.moc"
