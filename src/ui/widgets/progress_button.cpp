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

// A text or name with the progress after it: "⚡ Upload Firmware (42%)".
QString with_progress(const QString &text, int percent)
{
    //: A button's text with its progress: %1 is the text, %2 the percentage
    return ProgressButton::tr("%1 (%2%)").arg(text).arg(percent);
}
} // namespace

ProgressButton::ProgressButton(const QString &text, QWidget *parent) : QPushButton(text, parent), _base_text(text) {}

void ProgressButton::set_progress(int value)
{
    _progress = qBound(PROGRESS_MIN, value, PROGRESS_MAX);
    setText(with_progress(_base_text, _progress));
    _update_accessible_name();
    update();
}

void ProgressButton::reset_progress()
{
    _progress = PROGRESS_MIN;
    setText(_base_text);
    _update_accessible_name();
    update();
}

void ProgressButton::set_accessible_base_name(const QString &name)
{
    _accessible_base_name = name;
    _update_accessible_name();
}

// Follows the text: the bare name at rest, the name with the percentage once progress is shown.
void ProgressButton::_update_accessible_name()
{
    if (_accessible_base_name.isEmpty())
        return;
    setAccessibleName(text() == _base_text ? _accessible_base_name : with_progress(_accessible_base_name, _progress));
}

void ProgressButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Face and frame first: styles such as Fusion paint an opaque face, which would hide a fill
    // drawn beneath it. The translucent fill then tints the face, and the text goes on top.
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    if (_progress > 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        const int fill_width = static_cast<int>(width() * _progress / double(PROGRESS_MAX));
        painter.fillRect(0, 0, fill_width, height(), FILL_COLOUR);
        painter.restore();
    }
    // The rest of a push button's painting, as the common style composes it.
    QStyleOptionButton label = option;
    label.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    style()->drawControl(QStyle::CE_PushButtonLabel, &label, &painter, this);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
