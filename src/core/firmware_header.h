#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The optional metadata header at the start of a firmware image: a magic word, a version word
// (major, minor, patch in bits 16-23, 8-15, 0-7) and eight bytes not read here.
namespace firmware_header {

// How many bytes of a file are read to find the header.
constexpr qint64 READ_SIZE = 512;
// Shorter starts hold no readable header.
constexpr qsizetype MIN_SIZE = 16;
// The header's fields: offset 0, the magic (stored as the bytes 54 4D 57 46, "TMWF"); offset 4,
// the version word; offset 8, eight bytes that must be there and are not interpreted. All
// little-endian.
constexpr quint32 MAGIC = 0x46574D54;
constexpr int MAGIC_OFFSET = 0;
constexpr int VERSION_OFFSET = 4;
constexpr int REST_OFFSET = 8;

struct Version
{
    enum Status { Found, TooShort, NoMagic };
    Status status = TooShort;
    // "major.minor.patch" when found, else empty.
    QString text;
};

// The version in the header at the start of these bytes, or why there is none.
Version parse(const QByteArray &start);

// The header's fields as they stand in the first MIN_SIZE bytes, whether the magic is there or
// not; none for a shorter start.
struct Fields
{
    quint32 magic = 0;
    quint32 version_word = 0;
    // Bytes 8 to 15.
    QByteArray rest;
};
std::optional<Fields> fields(const QByteArray &start);

// The version word for "major.minor.patch", each a number from 0 to 255 written as the window
// shows it (decimal, no sign, no leading zero); none for any other text.
std::optional<quint32> version_word(const QString &text);
// A header of MIN_SIZE bytes naming this version word, its rest zero.
QByteArray make(quint32 version_word);

// The text to show for an image that starts with these bytes: "x.y.z", "Unknown" (too short) or
// "No metadata".
QString version_text(const QByteArray &start);

// The text to show for an image file: "x.y.z", "Unknown" (too short), "No metadata" or
// "Error: {reason}". Refuses what is not a regular file before opening it, as opening a FIFO
// would block for good. Never fails towards its caller.
QString file_version(const QString &path);

} // namespace firmware_header
