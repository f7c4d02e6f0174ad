#pragma once

#include <QByteArray>
#include <QString>

#include "dump_reader.h"
#include "text_codec.h"

// A device's configuration as a JSON file: the format version, the device type, the firmware
// version and every setting, the password only when the device disclosed it. The window's Back
// up and Restore and zelvo-cli's backup and restore read and write it here alone, so that both
// take the same files and refuse the same ones with the same words.
namespace backup_file {

// The layout this tool writes; a file of another version is refused.
constexpr int FORMAT_VERSION = 1;
// A backup is a few hundred bytes; anything much larger is not one.
constexpr qint64 MAX_FILE_SIZE = 64 * 1024;

struct Backup
{
    QString device;
    QString firmware_version;
    // The settings by key; mqtt_pass only when it was disclosed.
    ConfigMap settings;

    // A text of the file (its device type or version, a key or a value) as an output may show
    // it: a whole occurrence of the backup's own password in it, as text or in Base64, is "****",
    // as in a device text read once the password is known; a text that is the password is
    // "****" whatever its length.
    QString shown(const QString &file_text) const;
};

QByteArray to_json(const Backup &backup);

// Why a dump makes no backup, in the words every program shows.
inline const QString NO_DUMP = QStringLiteral("no answer to the configuration dump");
inline const QString DUMP_CUT = QStringLiteral("the configuration dump was cut");
// What a backup made from a dump that hid its password lacks.
inline const QString NO_PASSWORD = QStringLiteral("the device does not disclose its password: the backup has none");

struct Made
{
    Backup backup;
    // Why there is none (NO_DUMP, or DUMP_CUT and that nothing is written), or empty.
    QString error;
    bool password_included = false;
    bool ok() const { return error.isEmpty(); }
};

// The backup of a device's dump: every setting, and the password where the dump discloses it. A
// dump that lacks a setting makes none: a restore from it would leave that setting's own value on
// the device, unseen (the password of the unit it replaces, say).
Made from_dump(const QString &device_type, const QString &firmware_version, const dump_reader::Dump &dump);

struct Parsed
{
    Backup backup;
    // Why the document is refused, or empty. Never quotes a password.
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Checks everything a restore needs before it sends anything: valid JSON, the known format
// version, a StationZelvo, every setting and no other key, each value one the device takes.
Parsed parse(const QByteArray &document);

// Creates (or replaces) the file with mode 0600 from the start, so the password is never
// readable by others, not even for a moment. A link is written through; a name that is no plain
// file is refused ("not a regular file") and kept. The error text, or empty.
QString write_private(const QString &path, const QByteArray &bytes);
// The backup written so, whole or not at all: "cannot write {path}: {reason}", or empty.
QString write(const QString &path, const Backup &backup);
// The file's bytes, or the error text in `error`.
QByteArray read(const QString &path, QString *error);
// The file read and judged whole: its error names the file.
Parsed load(const QString &path);

// A device's backup file name without ".json", as a folder of backups names it: its USB serial
// number, else its port without "/dev/", a port URL by its host and port. The serial number is the
// device's own text: the name is one name in that folder, and shows as itself.
QString file_stem(const QString &port, const QString &serial_number);

} // namespace backup_file
