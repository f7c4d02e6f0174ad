/*
 * Turns a device's configuration dump into a JSON backup and reads such a file back, without
 * talking to a device itself. Saving goes through from_dump, to_json and write_private; loading
 * goes through read, parse and settings_problem, and hands settings out only once all of them have
 * passed. Failures travel as text: an empty error means success, so callers look at ok() before
 * they use the backup in Made or Parsed. The password is the one setting a backup may lack.
 */
#include "backup_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_type.h"
#include "device_vocabulary.h"
#include "file_write.h"
#include "port_url.h"
#include "read_history.h"
#include "setting_rules.h"
#include "system_error.h"
#include "terminal_text.h"
#include "text_codec.h"

namespace backup_file {

namespace {

const QString FORMAT_KEY = QStringLiteral("format_version");
const QString DEVICE_KEY = QStringLiteral("device");
const QString FIRMWARE_KEY = QStringLiteral("firmware_version");
const QString SETTINGS_KEY = QStringLiteral("settings");
// Owner read and write only.
constexpr mode_t PRIVATE_MODE = S_IRUSR | S_IWUSR;

// Call it right after the call that failed, since a later one may overwrite errno.
QString system_error()
{
    return system_error_text(errno);
}

// Works in two passes: first each key in the file must be known and hold a valid text, then each
// known setting must be in the file. The first problem found is the one reported.
QString settings_problem(const QJsonObject &settings, const Backup &file)
{
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const device_vocabulary::Setting *setting = device_vocabulary::find_setting(it.key());
        if (!setting)
            return QStringLiteral("unknown setting '%1'").arg(file.shown(it.key()));
        if (!it.value().isString())
            return QStringLiteral("the value of %1 is not a text").arg(it.key());
        // A value that holds the password (under the wrong key) is named, not quoted.
        const QString value = it.value().toString();
        // If masking changes the value, the password is in it, and the message must then leave the
        // value out.
        const QString problem = setting_rules::problem(*setting, value,
                                                       file.shown(value) == value ? setting_rules::Naming::Quoted
                                                                                  : setting_rules::Naming::Unquoted);
        if (!problem.isEmpty())
            return QStringLiteral("invalid %1: %2").arg(it.key(), problem);
    }
    for (const device_vocabulary::Setting &setting : device_vocabulary::SETTINGS) {
        // A missing password is no error, because from_dump leaves out one that the device did not
        // disclose.
        if (setting.kind != device_vocabulary::Kind::Password && !settings.contains(setting.key))
            return QStringLiteral("the setting %1 is missing").arg(setting.key);
    }
    return {};
}

// A JSON value as a message can show it.
QString describe(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringLiteral("(none)");
    // The quotes tell the text "1", which is refused as a format version, from the number 1, which
    // is accepted.
    if (value.isString())
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    if (value.isDouble())
        return QString::number(value.toDouble());
    return QStringLiteral("(not a number)");
}

} // namespace

QString Backup::shown(const QString &file_text) const
{
    return ReadHistory::shown_apart(file_text, {settings.value(device_vocabulary::PASSWORD_KEY)});
}

QByteArray to_json(const Backup &backup)
{
    // A password in the backup goes into these bytes as plain text, so they should reach the disk
    // through write_private.
    QJsonObject settings;
    for (auto it = backup.settings.begin(); it != backup.settings.end(); ++it)
        settings.insert(it.key(), it.value());
    QJsonObject root;
    root.insert(FORMAT_KEY, FORMAT_VERSION);
    root.insert(DEVICE_KEY, backup.device);
    root.insert(FIRMWARE_KEY, backup.firmware_version);
    root.insert(SETTINGS_KEY, settings);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Made from_dump(const QString &device_type, const QString &firmware_version, const dump_reader::Dump &dump)
{
    Made made;
    if (!dump.answered()) {
        made.error = NO_DUMP;
        return made;
    }
    if (!dump.complete()) {
        made.error = DUMP_CUT + QStringLiteral(": nothing written");
        return made;
    }
    made.backup.device = device_type;
    made.backup.firmware_version = firmware_version;
    for (const device_vocabulary::Setting &setting : device_vocabulary::SETTINGS) {
        // Held back until the dump is known to disclose it: a mask copied from the dump would
        // later be restored as if it were the real password.
        if (setting.kind != device_vocabulary::Kind::Password)
            made.backup.settings.insert(setting.key, dump.values.value(setting.key));
    }
    made.password_included = dump_reader::discloses_password(dump.values);
    if (made.password_included)
        made.backup.settings.insert(device_vocabulary::PASSWORD_KEY,
                                    dump.values.value(device_vocabulary::PASSWORD_KEY));
    return made;
}

Parsed parse(const QByteArray &document)
{
    Parsed parsed;
    QJsonParseError json_error{};
    const QJsonDocument json = QJsonDocument::fromJson(document, &json_error);
    if (json_error.error != QJsonParseError::NoError) {
        parsed.error =
            QStringLiteral("not valid JSON (%1 at byte %2)").arg(json_error.errorString()).arg(json_error.offset);
        return parsed;
    }
    if (!json.isObject()) {
        parsed.error = QStringLiteral("not a backup: the document is not a JSON object");
        return parsed;
    }
    const QJsonObject root = json.object();
    const QJsonValue format = root.value(FORMAT_KEY);
    // JSON has a single number type, hence the comparison as doubles: 1 and 1.0 pass, while 1.5
    // and the text "1" are refused.
    if (!format.isDouble() || format.toDouble() != FORMAT_VERSION) {
        parsed.error = QStringLiteral("unknown format version %1 (this tool reads version %2)")
                           .arg(describe(format))
                           .arg(FORMAT_VERSION);
        return parsed;
    }
    // Taken before its own check because the device error below already needs the password for
    // masking. If the settings are absent or not an object, this is an empty object, and the
    // isObject test further down refuses the file.
    const QJsonObject settings = root.value(SETTINGS_KEY).toObject();
    // Only its password, so that the errors below can show the file's texts as it would.
    Backup secret;
    if (settings.value(device_vocabulary::PASSWORD_KEY).isString())
        secret.settings.insert(device_vocabulary::PASSWORD_KEY,
                               settings.value(device_vocabulary::PASSWORD_KEY).toString());
    const QString device = root.value(DEVICE_KEY).toString();
    if (device != SUPPORTED_DEVICE_TYPE) {
        parsed.error =
            QStringLiteral("a backup of device type '%1', not %2").arg(secret.shown(device), SUPPORTED_DEVICE_TYPE);
        return parsed;
    }
    if (!root.value(SETTINGS_KEY).isObject()) {
        parsed.error = QStringLiteral("no settings in the backup");
        return parsed;
    }
    parsed.error = settings_problem(settings, secret);
    if (!parsed.ok())
        return parsed;

    // Filled only after the last check, so a refused document comes back with an empty backup.
    parsed.backup.device = device;
    // Not checked: a version that is missing or not a text becomes an empty string.
    parsed.backup.firmware_version = root.value(FIRMWARE_KEY).toString();
    for (auto it = settings.begin(); it != settings.end(); ++it)
        parsed.backup.settings.insert(it.key(), it.value().toString());
    return parsed;
}

QString write_private(const QString &path, const QByteArray &bytes)
{
    // The rename below replaces whatever has the name: a link is followed, so that it stays a link
    // and its target takes the file, and anything else that is no plain file (a device node such
    // as /dev/null, which root could otherwise replace) is refused and kept.
    const QFileInfo named(path);
    // canonicalFilePath follows a chain of links to its end but returns nothing for a link whose
    // target does not exist; symLinkTarget then names the file to create.
    const QString file = !named.isSymLink() ? path : named.exists() ? named.canonicalFilePath() : named.symLinkTarget();
    const QFileInfo info(file);
    if (info.exists() && !info.isFile())
        return QStringLiteral("not a regular file");
    // A fresh file beside the target, renamed over it: an existing file keeps its old mode on
    // open(O_TRUNC), and a reader never sees half a backup.
    const QByteArray target = QFile::encodeName(file);
    // In the target's own directory, since rename cannot cross file systems. The process id keeps
    // two programs that write the same backup from sharing a temporary file.
    const QByteArray temporary = target + ".tmp-" + QByteArray::number(::getpid());
    // The mode given to open applies only to a file that it creates. O_EXCL makes it fail on an
    // existing name, so bytes never go into a file with wider permissions.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PRIVATE_MODE);
    if (fd < 0)
        return system_error();
    // Synced before the rename, so that after a power cut the name does not stand for contents
    // that never reached the disk.
    const bool written = file_write::write_all(fd, bytes) && ::fsync(fd) == 0;
    // Read before close, which may change errno.
    const QString error = written ? QString() : system_error();
    ::close(fd);
    if (written && ::rename(temporary.constData(), target.constData()) == 0)
        return {};
    // Again taken before the next call, unlink, can change errno. When the write itself failed,
    // its earlier error is the one kept.
    const QString rename_error = written ? system_error() : error;
    ::unlink(temporary.constData());
    return rename_error;
}

QString write(const QString &path, const Backup &backup)
{
    const QString error = write_private(path, to_json(backup));
    // Both texts go in through one arg call, so a "%2" inside the path is not replaced by the
    // error.
    return error.isEmpty() ? QString() : QStringLiteral("cannot write %1: %2").arg(path, error);
}

QByteArray read(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("no such file");
        return {};
    }
    // A FIFO or a device would block or never end.
    if (!info.isFile()) {
        *error = QStringLiteral("not a regular file");
        return {};
    }
    if (info.size() > MAX_FILE_SIZE) {
        *error = QStringLiteral("too large for a backup (%1 bytes)").arg(info.size());
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    // Limits the read to 65,537 bytes even if the file has grown since its size was checked.
    return file.read(MAX_FILE_SIZE + 1);
}

Parsed load(const QString &path)
{
    // Has to start empty, as read leaves it untouched on success.
    QString error;
    const QByteArray bytes = read(path, &error);
    if (!error.isEmpty()) {
        Parsed unread;
        unread.error = QStringLiteral("%1: %2").arg(path, error);
        return unread;
    }
    Parsed parsed = parse(bytes);
    // The result reads, for example, "unit.json: refused, no settings in the backup".
    if (!parsed.ok())
        parsed.error = QStringLiteral("%1: refused, %2").arg(path, parsed.error);
    return parsed;
}

QString file_stem(const QString &port, const QString &serial_number)
{
    QString name;
    if (const std::optional<PortUrl> url = PortUrl::parse(port))
        name = QStringLiteral("%1_%2").arg(url->host, QString::number(url->port));
    else
        name = serial_number.isEmpty() ? port : serial_number;
    // Drops the five characters of "/dev/": "/dev/ttyUSB0" becomes "ttyUSB0". Slashes further in
    // are replaced below, so "/dev/serial/by-id/x" ends as "serial_by-id_x".
    if (name.startsWith(QStringLiteral("/dev/")))
        name = name.mid(5);
    // Nothing that would not show as itself (a control, a line break, a direction override).
    QString plain;
    // Goes by whole code points, so a character stored as a surrogate pair is kept or replaced as
    // one.
    for (const char32_t code : name.toUcs4()) {
        const QString one = QString::fromUcs4(&code, 1);
        // A backslash is kept whatever printable makes of it; any other character stays only if
        // printable returns it unchanged.
        const bool shown_as_is = code == U'\\' || terminal_text::printable(one) == one;
        plain += code == U'/' || !shown_as_is ? QStringLiteral("_") : one;
    }
    return plain;
}

} // namespace backup_file
