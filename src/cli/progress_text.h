#pragma once

#include <QString>
#include <QtGlobal>

// An upload's progress as zelvo-cli draws it, for one device (flash) and for each board of the
// production line: "[####......] 40%, 5 of 12 KiB".
namespace progress_text {

// A bar `width` characters wide filled to `percent` (clamped to 0..100, as the device's byte can
// exceed 100), the percentage, and the KiB sent of the total. A started KiB counts, as in the
// window's status bar (kib_started): the total is never understated (a 1,300-byte image is "of
// 2 KiB", not "of 1 KiB", and a small one never "of 0 KiB"), and the sent part is counted on the
// same scale, so that it reads as the total once all is out.
QString bar(int percent, qint64 sent_bytes, qint64 total_bytes, int width);

} // namespace progress_text
