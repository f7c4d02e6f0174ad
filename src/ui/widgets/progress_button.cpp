#include "progress_button.h"

#include <QColor>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {
constexpr int PROGRESS_MIN = 0;
constexpr int PROGRESS_MAX = 100;
// The teal of sent texts on the Debug tab, translucent so the face stays readable.
const QColor FILL_COLOUR(78, 201, 176, 80);
} // namespace

ProgressButton::ProgressButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent), _base_text(text)
{
}

void ProgressButton::set_progress(int value)
{
    _progress = qBound(PROGRESS_MIN, value, PROGRESS_MAX);
    setText(QStringLiteral("%1 (%2%)").arg(_base_text).arg(_progress));
    update();
}

void ProgressButton::reset_progress()
{
    _progress = PROGRESS_MIN;
    setText(_base_text);
    update();
}

void ProgressButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    if (_progress > 0) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        const int fill_width = static_cast<int>(width() * _progress / double(PROGRESS_MAX));
        painter.fillRect(0, 0, fill_width, height(), FILL_COLOUR);
    }
    // The style draws face, frame and text over the fill, as for any push button.
    QStyleOptionButton option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
}
