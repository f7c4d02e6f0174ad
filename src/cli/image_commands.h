#pragma once

#include <QString>

class CommandRun;

// The firmware images themselves, with no device: what one holds as the window and flash read
// it, and a metadata header put in front of a raw one.
namespace image_commands {

// What to do about an image without a metadata header, for the errors that need its version:
// "give it one with zelvo-cli image make --version X.Y.Z IMAGE OUT".
QString header_remedy(const QString &image);

// image info FILE: its size, its header's fields, the CRC-32 and chunks of what flash sends, and
// the least time a flash takes at the protocol's pace and with --fast.
int info(CommandRun &run);

// image make --version X.Y.Z IN OUT: OUT is IN behind a header naming the version, written whole
// or not at all.
int make(CommandRun &run);

} // namespace image_commands
