#include "wrapping_label.h"

#include <QEvent>
#include <QResizeEvent>

WrappingLabel::WrappingLabel(QWidget *parent) : QLabel(parent)
{
    setWordWrap(true);
    // Its texts quote devices and the system: never read as markup.
    setTextFormat(Qt::PlainText);
}

void WrappingLabel::show_text(const QString &text)
{
    setText(text);
    _fit_height();
}

void WrappingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Only the width decides the height, so a change of height asks nothing new.
    if (event->size().width() != event->oldSize().width())
        _fit_height();
}

void WrappingLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _fit_height();
}

void WrappingLabel::_fit_height()
{
    // QLabel answers heightForWidth() with no less than the minimum height: drop the last fit first.
    setMinimumHeight(0);
    setFixedHeight(heightForWidth(width()));
}
