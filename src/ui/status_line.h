#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QPushButton;
class QStatusBar;
class WrappingLabel;

// The status bar's line: the connection's state or the newest event, and beside it, when there is
// something to do about what it says, one button. The newest text replaces the one before.
class StatusLine : public QObject
{
    Q_OBJECT
public:
    explicit StatusLine(QStatusBar *bar);

    // The text alone: the button goes, unless an action holds it. Shown with its control and
    // format characters visible: it quotes device and system texts.
    void show_text(const QString &text);
    // The text with the button beside it reading `action`, until the next text.
    void offer(const QString &text, const QString &action);
    // The same, for an action of its own: a click calls `on_click` in place of action_clicked.
    void offer(const QString &text, const QString &action, std::function<void()> on_click);
    // The button stays, reading `action`, whatever texts come meanwhile, until release_action():
    // for what runs on its own (the watch for a device), which it calls off.
    void hold_action(const QString &action);
    void release_action();

    // A label rather than showMessage(): the text stays until the state changes, and assistive
    // technology reads it as the label's name. A long text wraps instead of widening the window.
    WrappingLabel *label = nullptr;
    QPushButton *action_btn = nullptr;

signals:
    void action_clicked();

private:
    void _show_action(const QString &action);

    bool held_ = false;
    // The offered action's own handler, until the next text; none for action_clicked's.
    std::function<void()> on_click_;
};
