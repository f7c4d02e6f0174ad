#include "progress_view.h"

#include <QString>

#include <algorithm>
#include <optional>

#include "device_context.h"
#include "progress_text.h"

namespace {

constexpr int BAR_WIDTH = 30;
constexpr int FULL = 100;
constexpr int TENTH = 10;

} // namespace

ProgressView::ProgressView(const DeviceContext &context, qint64 total_bytes) : context_(context), estimate_(total_bytes)
{
    // Made as the upload starts: its first sample is nothing sent.
    clock_.start();
    estimate_.add_sample(0, 0);
}

void ProgressView::report(int percent, qint64 sent)
{
    // The device's byte can exceed 100; the view does not.
    const int shown = std::clamp(percent, 0, FULL);
    if (context_.shows_status()) {
        estimate_.add_sample(sent, clock_.elapsed());
        QString text = progress_text::bar(shown, estimate_.sent_bytes(), estimate_.total_bytes(), BAR_WIDTH);
        const std::optional<double> rate = estimate_.bytes_per_second();
        const std::optional<qint64> left = estimate_.seconds_left();
        if (rate && left)
            text += QStringLiteral(", %1 KiB/s, %2 left")
                        .arg(*rate / double(BYTES_PER_KIB), 0, 'f', 1)
                        .arg(duration_text(*left));
        // A redraw per chunk would flood a slow terminal with the same text.
        if (text != last_status_) {
            last_status_ = text;
            context_.set_status(text);
        }
        return;
    }
    const int tenth = shown / TENTH;
    if (tenth == last_tenth_)
        return;
    last_tenth_ = tenth;
    context_.note(QStringLiteral("%1%").arg(shown));
}
