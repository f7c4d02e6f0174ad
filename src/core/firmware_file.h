#pragma once

#include <QByteArray>
#include <QString>

#include "ota_manager.h"

// Reading a firmware image the user named: only a regular file, bounded by what the update
// protocol's 32-bit size field can describe, never empty, and sized from the file system before
// a byte is read. The window and the command-line tool both read images through here.
namespace firmware_file {

// Largest image an INIT request can announce.
constexpr qint64 MAX_SIZE = OTA_MAX_IMAGE_SIZE;

struct Loaded
{
    QByteArray image;
    // Why the file was not taken (the text after "ERROR: " in the upload log), or empty.
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Why this path cannot be an image, judged from the file system alone without opening it
// (opening a FIFO blocks), or empty when it is a regular file of a size that can be sent.
QString check(const QString &path);

// The whole image. Opened without blocking and judged from the open descriptor, so the file
// cannot be swapped for a FIFO or a device between the check and the read.
Loaded load(const QString &path);

} // namespace firmware_file
