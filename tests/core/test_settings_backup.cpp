// The backup file as the window and zelvo-cli both read and write it, and the comparison of two
// sets of settings that a restore preview and the kept settings of an update show.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "backup_file.h"
#include "dump_reader.h"
#include "settings_diff.h"

namespace {

// Checks the comparison of two sets of settings and the loading, building and writing of backup
// files against one shared set of values. A data row starts from station() and changes a copy
// through with() or without(), so it shows just what differs. Files to load are built here as JSON
// text rather than by the code that writes backups, so a mistake shared by reader and writer can
// still show. The tests that touch the disk work in temporary directories of their own. SECRET is
// the password throughout: finding it in a row's text or in an error means that a password leaked.
const QString SECRET = QStringLiteral("Zq-s3cr3t-77");

ConfigMap station()
{
    // Eleven settings, password included. The dump in fromDump_everySettingOrNone_data spells out
    // the same values and its rows count them, 11 with the password and 10 without, so a change
    // here must be made there too.
    return {{"mode", "MQTT"},          {"transport", "TCP"},           {"dhcp", "off"},
            {"ip", "10.1.2.3"},        {"gateway", "10.1.2.1"},        {"netmask", "255.255.0.0"},
            {"port", "4000"},          {"broker", "mqtt.example.org"}, {"mqtt_client", "station-7"},
            {"mqtt_user", "operator"}, {"mqtt_pass", SECRET}};
}

ConfigMap with(ConfigMap map, const QString &key, const QString &value)
{
    // The map came by value, so the caller's copy stays as it was. An existing key gets the new
    // value, and an unknown one such as "version" is added.
    map.insert(key, value);
    return map;
}

ConfigMap without(ConfigMap map, const QString &key)
{
    map.remove(key);
    return map;
}

// The format is a QJsonValue so that a row can pass the number 2 or the text "1" and test both
// kinds of wrong version.
QByteArray backup_json(const ConfigMap &settings, const QJsonValue &format = 1,
                       const QString &device = QStringLiteral("StationZelvo"))
{
    QJsonObject object;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(
               QJsonObject{
                   {"format_version", format}, {"device", device}, {"firmware_version", "1.2.3"}, {"settings", object}})
        .toJson();
}

// "key: text" for each row, and the keys that change.
QStringList row_texts(const QList<settings_diff::Row> &rows)
{
    QStringList texts;
    for (const settings_diff::Row &row : rows)
        texts.append(row.key + QStringLiteral(": ") + row.text());
    return texts;
}

mode_t file_mode(const QString &path)
{
    // Zeroed first, so that a failed stat gives mode 0, which no test expects, rather than
    // leftover memory. stat follows links, so a link's path would give its target's mode.
    struct stat status
    {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 0777;
}

} // namespace

// QtTest runs each test slot once per row of the slot with the same name and the ending _data. The
// names in QFETCH must match those given to addColumn.
class TestSettingsBackup : public QObject
{
    Q_OBJECT

private slots:
    void compare_oneRowPerWantedSettingInSaveOrder_data()
    {
        QTest::addColumn<ConfigMap>("device");
        QTest::addColumn<ConfigMap>("wanted");
        QTest::addColumn<QStringList>("rows"); // of the settings that change, and the password's
        QTest::addColumn<QStringList>("changed");
        // The password has a row even when nothing changes, so that a preview can say it stays the
        // same.
        QTest::newRow("the same settings: nothing changes")
            << station() << station() << QStringList{"mqtt_pass: unchanged"} << QStringList();
        QTest::newRow("an address and the password differ")
            << with(with(station(), "ip", "192.168.0.10"), "mqtt_pass", "other") << station()
            << QStringList{"ip: 192.168.0.10 \u2192 10.1.2.3", "mqtt_pass: changes"} << QStringList{"ip", "mqtt_pass"};
        // An empty password on the device side counts as different from the wanted one, so the
        // password is among the changes.
        QTest::newRow("a password the device hides changes")
            << with(station(), "mqtt_pass", "") << station() << QStringList{"mqtt_pass: changes"}
            << QStringList{"mqtt_pass"};
        // A key missing from the device's map reads "(not read)", while a key present with an
        // empty value reads "(empty)", as in the next row.
        QTest::newRow("a setting the device lacks")
            << without(station(), "broker") << station()
            << QStringList{"broker: (not read) \u2192 mqtt.example.org", "mqtt_pass: unchanged"}
            << QStringList{"broker"};
        QTest::newRow("an empty value") << with(station(), "mqtt_user", "") << station()
                                        << QStringList{"mqtt_user: (empty) \u2192 operator", "mqtt_pass: unchanged"}
                                        << QStringList{"mqtt_user"};
        // Rows follow the wanted side: the device has a password here, but since none is wanted
        // there is neither a row nor a change.
        QTest::newRow("no password wanted: no row for it")
            << with(station(), "mqtt_pass", "other") << without(station(), "mqtt_pass") << QStringList()
            << QStringList();
        QTest::newRow("a key that is no setting: no row")
            << station() << with(station(), "version", "9.9.9") << QStringList{"mqtt_pass: unchanged"} << QStringList();
        // Either side's password typed into the wrong field.
        QTest::newRow("the wanted password as the device's user name")
            << with(station(), "mqtt_user", SECRET) << station()
            << QStringList{"mqtt_user: **** \u2192 operator", "mqtt_pass: unchanged"} << QStringList{"mqtt_user"};
        // Masking goes by both passwords: hunter22 is the device's, not the wanted one, yet it is
        // hidden where it turns up as the wanted client name. The wanted password is still SECRET,
        // so that row changes too.
        QTest::newRow("the device's password in a wanted value")
            << with(station(), "mqtt_pass", "hunter22") << with(station(), "mqtt_client", "hunter22")
            << QStringList{"mqtt_client: station-7 \u2192 ****", "mqtt_pass: changes"}
            << QStringList{"mqtt_client", "mqtt_pass"};
    }
    void compare_oneRowPerWantedSettingInSaveOrder()
    {
        QFETCH(ConfigMap, device);
        QFETCH(ConfigMap, wanted);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, changed);
        const QList<settings_diff::Row> all = settings_diff::compare(device, wanted);
        QStringList keys;
        QStringList shown;
        for (const settings_diff::Row &row : all) {
            keys.append(row.key);
            // Just the changed rows and the password's have their text compared; the keys of all
            // rows are collected for the order check.
            if (row.changed || row.is_password())
                shown.append(row.key + QStringLiteral(": ") + row.text());
            // The password's row never carries a value.
            if (row.is_password())
                QVERIFY(row.device.isEmpty() && row.wanted.isEmpty());
        }
        // The expected order comes from SETTINGS, not from ConfigMap's own order. A wanted key
        // that is not in SETTINGS, such as "version", drops out here and so must have no row.
        QStringList expected_keys;
        for (const device_vocabulary::Setting &setting : device_vocabulary::SETTINGS) {
            if (wanted.contains(setting.key))
                expected_keys.append(setting.key);
        }
        QCOMPARE(keys, expected_keys);
        QCOMPARE(shown, rows);
        QCOMPARE(settings_diff::changed_keys(all), changed);
        const ConfigMap changes = settings_diff::changes(all, wanted);
        // Equal sizes plus a matching value for each changed key rule out both a missing and an
        // extra entry.
        QCOMPARE(changes.keys().size(), changed.size());
        for (const QString &key : changed)
            QCOMPARE(changes.value(key), wanted.value(key));
        // Goes over all rows, also the unchanged ones whose text was not compared above.
        for (const QString &text : row_texts(all))
            QVERIFY2(!text.contains(SECRET) && !text.contains("hunter22"), qPrintable(text));
    }

    void load_goodAndBadFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<ConfigMap>("settings"); // when taken
        QTest::addColumn<QString>("error");      // after "{path}: ", when refused
        const QByteArray good = backup_json(station());
        QTest::newRow("every setting and the password") << good << station() << QString();
        QTest::newRow("no password") << backup_json(without(station(), "mqtt_pass")) << without(station(), "mqtt_pass")
                                     << QString();
        QByteArray crlf = good;
        crlf.replace("\n", "\r\n");
        QTest::newRow("a byte order mark and CRLF line ends")
            << QByteArray("\xEF\xBB\xBF") + crlf << station() << QString();
        QByteArray twice = good;
        // Puts a different address in front of the right one, so the file loads as station() only
        // if the later value wins.
        twice.replace("\"ip\": \"10.1.2.3\"", "\"ip\": \"10.0.0.1\", \"ip\": \"10.1.2.3\"");
        QTest::newRow("a setting twice: the later value, as in a dump") << twice << station() << QString();
        QTest::newRow("a newer format version") << backup_json(station(), 2) << ConfigMap()
                                                << "refused, unknown format version 2 (this tool reads version 1)";
        // The quotes in the expected error tell the text '1' from the number 1, which would be
        // accepted.
        QTest::newRow("a format version that is a text")
            << backup_json(station(), "1") << ConfigMap() << "refused, unknown format version '1'";
        QTest::newRow("another device type") << backup_json(station(), 1, "RelayBox") << ConfigMap()
                                             << "refused, a backup of device type 'RelayBox', not StationZelvo";
        QTest::newRow("empty") << QByteArray() << ConfigMap() << "refused, not valid JSON";
        QTest::newRow("cut") << good.left(good.size() / 2) << ConfigMap() << "refused, not valid JSON";
        // 0xE9 starts a three-byte sequence in UTF-8, but the "r" after it cannot continue one, so
        // the bytes are invalid.
        QByteArray latin1 = good;
        latin1.replace("operator", "op\xe9rator");
        QTest::newRow("not UTF-8") << latin1 << ConfigMap() << "refused, not valid JSON";
        // Spaces after the object are valid JSON, so size is the one reason to refuse this file.
        // It exceeds the limit by the length of the good backup.
        QTest::newRow("larger than a backup can be")
            << good + QByteArray(int(backup_file::MAX_FILE_SIZE), ' ') << ConfigMap() << "too large for a backup";
        QTest::newRow("a value the device would not take")
            << backup_json(with(station(), "dhcp", "yes")) << ConfigMap() << "refused, invalid dhcp";
    }
    void load_goodAndBadFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(ConfigMap, settings);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath("station.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        // Closing flushes the buffered bytes, so that load finds the whole content on disk.
        file.close();
        const backup_file::Parsed parsed = backup_file::load(path);
        if (error.isEmpty()) {
            QVERIFY2(parsed.ok(), qPrintable(parsed.error));
            QCOMPARE(parsed.backup.settings, settings);
            QCOMPARE(parsed.backup.device, QStringLiteral("StationZelvo"));
        } else {
            QVERIFY(!parsed.ok());
            // Compares the beginning only, so a message may go on after the expected text. The
            // next check makes sure that the password is not in that remainder either.
            QVERIFY2(parsed.error.startsWith(path + ": " + error), qPrintable(parsed.error));
            QVERIFY(!parsed.error.contains(SECRET));
        }
    }

    void load_notAFile_refusedWithoutReading_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << "missing"
                                 << "no such file";
        QTest::newRow("a folder") << "folder"
                                  << "not a regular file";
        // Opened, it would block until a writer came.
        QTest::newRow("a FIFO") << "fifo"
                                << "not a regular file";
    }
    void load_notAFile_refusedWithoutReading()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath("station.json");
        // For "missing" neither branch applies and nothing is created at the path.
        if (kind == "folder")
            QVERIFY(QDir().mkdir(path));
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QCOMPARE(backup_file::load(path).error, path + ": " + error);
    }

    void fromDump_everySettingOrNone_data()
    {
        QTest::addColumn<QString>("dump");
        QTest::addColumn<int>("settings");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("error");
        const QString whole = QStringLiteral("version=1.2.3;device=StationZelvo;mode=MQTT;transport=TCP;dhcp=off;"
                                             "ip=10.1.2.3;gateway=10.1.2.1;netmask=255.255.0.0;port=4000;"
                                             "broker=mqtt.example.org;mqtt_client=station-7;mqtt_user=operator;"
                                             "mqtt_pass=%1;config_end;");
        // A dump carries the password in base64, so the row encodes it and the test expects the
        // plain text back.
        QTest::newRow("a whole dump") << whole.arg(QString::fromLatin1(SECRET.toUtf8().toBase64())) << 11 << true
                                      << QString();
        QTest::newRow("a masked password: a backup without one") << whole.arg("****") << 10 << false << QString();
        // The cut drops the password and the config_end mark but leaves ten complete settings. The
        // expected count is still 0: a cut dump gives no partial backup.
        QTest::newRow("cut before the password") << whole.left(whole.indexOf("mqtt_pass")) << 0 << false
                                                 << "the configuration dump was cut: nothing written";
        QTest::newRow("nothing came") << QString() << 0 << false << "no answer to the configuration dump";
    }
    void fromDump_everySettingOrNone()
    {
        QFETCH(QString, dump);
        QFETCH(int, settings);
        QFETCH(bool, password);
        QFETCH(QString, error);
        dump_reader::Dump read;
        read.values = dump_reader::parse(dump);
        const backup_file::Made made = backup_file::from_dump("StationZelvo", "1.2.3", read);
        QCOMPARE(made.error, error);
        QCOMPARE(made.backup.settings.size(), settings);
        QCOMPARE(made.password_included, password);
        // A row with an error compares no settings here; the size of 0 checked above covers it.
        if (password)
            QCOMPARE(made.backup.settings, station());
        else if (error.isEmpty())
            QCOMPARE(made.backup.settings, without(station(), "mqtt_pass"));
    }

    void write_private_replacesWholeWithMode0600()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("station.json");
        // An older backup readable by all: the new one must not inherit its mode.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("{}") == 2);
        old.close();
        // This is mode 0604, so the check for 0600 below fails if the old file's mode is kept.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        backup_file::Backup backup;
        backup.device = "StationZelvo";
        backup.firmware_version = "1.2.3";
        backup.settings = station();
        // An empty string means success; otherwise write returns the error text.
        QCOMPARE(backup_file::write(path, backup), QString());
        QCOMPARE(file_mode(path), mode_t(0600));
        const backup_file::Parsed back = backup_file::load(path);
        QVERIFY2(back.ok(), qPrintable(back.error));
        QCOMPARE(back.backup.settings, station());
        // The exact list also shows that no temporary file is left behind. QDir::Files leaves out
        // folders, so folder.json does not appear when the list is checked again below.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"station.json"});

        // A name that is a folder: refused, and the folder stays as it was.
        const QString folder = dir.filePath("folder.json");
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(backup_file::write(folder, backup).startsWith("cannot write " + folder + ": "));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"station.json"});
    }

    // A name that is no plain file: a device node (as root a backup to /dev/full or /dev/null
    // would replace the node itself) is refused and kept; a link is written through, so that it
    // stays a link and its target holds the backup.
    void write_nameThatIsNoPlainFile_keepsIt()
    {
        QTemporaryDir dir;
        backup_file::Backup backup;
        backup.device = "StationZelvo";
        backup.settings = station();

        // As root a node of its own, so that a fault here never takes the machine's /dev/full.
        QString node = QStringLiteral("/dev/full");
        // Without root the real /dev/full can serve, since an ordinary user may not replace
        // entries in /dev.
        if (::geteuid() == 0) {
            node = dir.filePath("full");
            // Character device 1,7 is /dev/full on Linux.
            QVERIFY(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0644, makedev(1, 7)) == 0);
        }
        QCOMPARE(backup_file::write(node, backup), "cannot write " + node + ": not a regular file");
        // Still there and still no regular file, so the refused write did not put a backup in the
        // node's place.
        QVERIFY(QFileInfo(node).exists() && !QFileInfo(node).isFile());

        const QString target = dir.filePath("station.json");
        const QString link = dir.filePath("latest.json");
        // The target does not exist yet, so the first round has to create it through the link and
        // the second has to replace it.
        QVERIFY(QFile::link(target, link));
        // Dangling first, then pointing at the backup it wrote.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(backup_file::write(link, backup), QString());
            QVERIFY(QFileInfo(link).isSymLink());
            QCOMPARE(file_mode(target), mode_t(0600));
            const backup_file::Parsed back = backup_file::load(link);
            QVERIFY2(back.ok(), qPrintable(back.error));
            QCOMPARE(back.backup.settings, station());
        }
        // Looks for a leftover beside the link's target, under a temporary name that ends in this
        // process's id.
        QVERIFY(!QFileInfo(dir.filePath("station.json.tmp-") + QString::number(::getpid())).exists());
    }

    void write_private_fullDisk_keepsTheOldFileWhole()
    {
        if (::geteuid() != 0)
            QSKIP("a full file system is a small tmpfs mounted here, which needs root");
        QTemporaryDir space;
        if (::mount("tmpfs", QFile::encodeName(space.path()).constData(), "tmpfs", 0, "size=8k") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(strerror(errno))));
        // Declared after the temporary directory and therefore run before its removal, also when a
        // failed check returns early. MNT_DETACH lets the unmount succeed even if a file there is
        // still open.
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(space.path()).constData(), MNT_DETACH); });
        const QString path = space.filePath("station.json");
        const QByteArray before = backup_json(station());
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(before) == before.size());
        old.close();
        // The rest of the space taken, but for less than a backup.
        QFile filler(space.filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        // QFile buffers, so write alone can report 512 bytes that never reached the disk; the
        // flush makes a full disk show. With 4 KiB pages the 8k hold two: the old backup takes one
        // and the filler the other.
        while (filler.write(QByteArray(512, 'x')) == 512 && filler.flush()) {}
        filler.close();
        backup_file::Backup backup;
        backup.device = "StationZelvo";
        backup.settings = station();
        QVERIFY(backup_file::write(path, backup).startsWith("cannot write " + path + ": "));
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Byte for byte the old content, so the failed write neither truncated nor partly
        // overwrote it.
        QCOMPARE(kept.readAll(), before);
        // No partial new file remains beside the old one. The extra parentheses keep the macro
        // from taking the comma in the list as one between its arguments.
        QCOMPARE(QDir(space.path()).entryList(QDir::Files), (QStringList{"filler", "station.json"}));
    }
};

// Needs no display, as it creates a QCoreApplication. The moc include after it is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSettingsBackup)
#include "test_settings_backup.moc"
