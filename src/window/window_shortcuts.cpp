#include "window_shortcuts.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

void install_window_shortcuts(QWidget &window, QAbstractButton &refresh_btn, const std::function<void()> &show_about)
{
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &window, &window, &QWidget::close);
    new QShortcut(QKeySequence(Qt::Key_F5), &window, &refresh_btn, [&refresh_btn] {
        // Disabled while connected and while a test holds the window, as the button is.
        if (refresh_btn.isEnabled())
            refresh_btn.click();
    });
    new QShortcut(QKeySequence(Qt::Key_F1), &window, &window, show_about);
}
