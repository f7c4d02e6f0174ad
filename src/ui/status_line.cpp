/*
 * Shows a text in the status bar with one button beside it, whose click runs a stored one-shot
 * handler or else emits action_clicked(). A new text always reaches the label, through
 * terminal_text::printable(); held_ then decides whether the button and handler change with it.
 */
#include "status_line.h"

#include <QPushButton>
#include <QStatusBar>
#include <utility>

#include "terminal_text.h"
#include "widgets/wrapping_label.h"

StatusLine::StatusLine(QStatusBar *bar) : QObject(bar)
{
    setObjectName(QStringLiteral("status_line"));
    label = new WrappingLabel(bar);
    label->setObjectName(QStringLiteral("connection_status_label"));
    // The advice holds a command to copy.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar->addWidget(label, 1);

    action_btn = new QPushButton(bar);
    action_btn->setObjectName(QStringLiteral("status_action_btn"));
    action_btn->hide();
    bar->addWidget(action_btn);
    connect(action_btn, &QPushButton::clicked, this, [this] {
        if (!on_click_) {
            emit action_clicked();
            return;
        }
        // Once: the handler may show a text of its own, which ends the offer.
        const std::function<void()> handler = std::move(on_click_);
        // A moved-from std::function has an unspecified value, so it is emptied here, and before
        // the call: the handler may store a new one through offer(), which a later reset would
        // wipe.
        on_click_ = nullptr;
        handler();
    });
}

void StatusLine::show_text(const QString &text)
{
    label->show_text(terminal_text::printable(text));
    if (!held_) {
        on_click_ = nullptr;
        action_btn->hide();
    }
}

void StatusLine::offer(const QString &text, const QString &action)
{
    label->show_text(terminal_text::printable(text));
    if (!held_) {
        on_click_ = nullptr;
        _show_action(action);
    }
}

void StatusLine::offer(const QString &text, const QString &action, std::function<void()> on_click)
{
    label->show_text(terminal_text::printable(text));
    // During a hold `on_click` is dropped, not kept for later: a click still emits
    // action_clicked().
    if (!held_) {
        on_click_ = std::move(on_click);
        _show_action(action);
    }
}

void StatusLine::hold_action(const QString &action)
{
    held_ = true;
    on_click_ = nullptr;
    _show_action(action);
}

void StatusLine::release_action()
{
    // An offer made during the hold is not restored: its text stays, without a button.
    held_ = false;
    action_btn->hide();
}

void StatusLine::_show_action(const QString &action)
{
    action_btn->setText(action);
    action_btn->setAccessibleName(action);
    action_btn->show();
}
