#include "window_shortcuts.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

#include "main_window.h"

void install_window_shortcuts(MainWindow &window)
{
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &window, &window, &QWidget::close);
    new QShortcut(QKeySequence(Qt::Key_F5), &window, &window, [&window] {
        // Disabled while connected and while a test holds the window, as the button is.
        if (window.refresh_btn->isEnabled())
            window.refresh_btn->click();
    });
    new QShortcut(QKeySequence(Qt::Key_F1), &window, &window, &MainWindow::_show_about);
}
