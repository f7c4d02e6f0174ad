/*
 * Works out where a window's outer frame must go to lie inside the available area, then takes the
 * frame's margins off again, because setGeometry() expects the inner rectangle.
 */
#include "screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect fit_frame(const QRect &frame, const QRect &available)
{
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    // The size is already bounded, so pulling one edge in cannot push the opposite one out: with 0
    // to 1919 available, a frame 400 wide at 1800 moves to 1520.
    if (fitted.right() > available.right())
        fitted.moveRight(available.right());
    if (fitted.bottom() > available.bottom())
        fitted.moveBottom(available.bottom());
    if (fitted.left() < available.left())
        fitted.moveLeft(available.left());
    if (fitted.top() < available.top())
        fitted.moveTop(available.top());
    return fitted;
}

void fit_to_screen(QWidget &window)
{
    QScreen *target = QGuiApplication::screenAt(window.geometry().topLeft());
    // Null when the top-left corner lies on no screen.
    if (!target)
        target = window.screen();
    // Before the window is shown its frame is not known, and frame and geometry are the same.
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QRect fitted = fit_frame(outer, target->availableGeometry()).marginsRemoved(frame);
    if (fitted != inner)
        window.setGeometry(fitted);
}
