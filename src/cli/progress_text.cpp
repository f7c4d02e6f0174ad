/*
 * Draws a progress line from a percentage and two byte counts, with no state between calls.
 */
#include "progress_text.h"

#include <algorithm>

#include "transfer_estimate.h"

namespace progress_text {

QString bar(int percent, qint64 sent_bytes, qint64 total_bytes, int width)
{
    constexpr int FULL = 100;
    const int shown = std::clamp(percent, 0, FULL);
    // Rounded down: 99% of 30 cells gives 29, so only 100% fills the bar.
    const int filled = shown * width / FULL;
    return QStringLiteral("[%1%2] %3%, %4 of %5 KiB")
        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
        .arg(shown, 3)
        .arg(kib_started(sent_bytes))
        .arg(kib_started(total_bytes));
}

} // namespace progress_text
