#include "progress_view.h"

#include <QString>

#include <algorithm>

#include "device_context.h"

namespace {

constexpr int BAR_WIDTH = 30;
constexpr int FULL = 100;
constexpr int TENTH = 10;

} // namespace

ProgressView::ProgressView(const DeviceContext &context, qint64 total_bytes) : context_(context), total_(total_bytes) {}

void ProgressView::report(int percent, qint64 sent)
{
    Q_UNUSED(sent);
    // The device's byte can exceed 100; the view does not.
    const int shown = std::clamp(percent, 0, FULL);
    if (context_.shows_status()) {
        const int filled = shown * BAR_WIDTH / FULL;
        context_.set_status(QStringLiteral("[%1%2] %3%")
                                .arg(QString(filled, QLatin1Char('#')), QString(BAR_WIDTH - filled, QLatin1Char('.')))
                                .arg(shown, 3));
        return;
    }
    const int tenth = shown / TENTH;
    if (tenth == last_tenth_)
        return;
    last_tenth_ = tenth;
    context_.note(QStringLiteral("%1%").arg(shown));
}
