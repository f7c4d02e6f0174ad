#pragma once

#include <QByteArray>
#include <QString>

// The optional metadata header at the start of a firmware image: a magic word, a version word
// (major, minor, patch in bits 16-23, 8-15, 0-7) and eight bytes not read here.
namespace firmware_header {

// How many bytes of a file are read to find the header.
constexpr qint64 READ_SIZE = 512;
// Shorter starts hold no readable header.
constexpr qsizetype MIN_SIZE = 16;

struct Version
{
    enum Status { Found, TooShort, NoMagic };
    Status status = TooShort;
    // "major.minor.patch" when found, else empty.
    QString text;
};

// The version in the header at the start of these bytes, or why there is none.
Version parse(const QByteArray &start);

// The text to show for an image that starts with these bytes: "x.y.z", "Unknown" (too short) or
// "No metadata".
QString version_text(const QByteArray &start);

// The text to show for an image file: "x.y.z", "Unknown" (too short), "No metadata" or
// "Error: {reason}". Refuses what is not a regular file before opening it, as opening a FIFO
// would block for good. Never fails towards its caller.
QString file_version(const QString &path);

} // namespace firmware_header
