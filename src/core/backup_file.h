#pragma once

#include <QByteArray>
#include <QString>

#include "text_codec.h"

// A device's configuration as a JSON file: the format version, the device type, the firmware
// version and every setting, the password only when the device disclosed it.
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
    // as in a device text read once the password is known.
    QString shown(const QString &file_text) const;
};

QByteArray to_json(const Backup &backup);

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
// readable by others, not even for a moment. The error text, or empty.
QString write_private(const QString &path, const QByteArray &bytes);
// The file's bytes, or the error text in `error`.
QByteArray read(const QString &path, QString *error);
// The file read and judged whole: its error names the file.
Parsed load(const QString &path);

} // namespace backup_file
