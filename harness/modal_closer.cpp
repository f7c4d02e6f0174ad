/*
 * Gets a test past modal dialogs that would otherwise block it. A timer looks for the active modal
 * widget, which works while a dialog's exec() blocks the caller, since that runs an event loop of
 * its own. A message box is recorded and one of its buttons clicked, the queued answer if the box
 * offers it; other dialogs are rejected only when that is switched on.
 */
#include "modal_closer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace {
// How often the closer looks for a modal box.
constexpr int POLL_MS = 20;
} // namespace

ModalCloser::ModalCloser(QObject *parent) : QObject(parent), timer_(new QTimer(this))
{
    connect(timer_, &QTimer::timeout, this, &ModalCloser::poll);
    timer_->start(POLL_MS);
}

void ModalCloser::answer_next(QMessageBox::StandardButton button)
{
    answers_.append(button);
}

void ModalCloser::set_active(bool active)
{
    // Stopping keeps the queued answers and the recorded boxes for when polling resumes.
    if (active)
        timer_->start(POLL_MS);
    else
        timer_->stop();
}

QStringList ModalCloser::titles() const
{
    QStringList result;
    for (const Box &box : seen)
        result.append(box.title);
    return result;
}

void ModalCloser::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        // A box without buttons (the save's progress box) is closed by its owner, not by us.
        if (box->buttons().isEmpty())
            return;
        QStringList button_texts;
        for (const QAbstractButton *button : box->buttons())
            button_texts.append(button->text());
        // Recorded before the click, which can close the box and run the code that waited for it.
        seen.append({box->windowTitle(), box->text(), QStringLiteral("QMessageBox"), box->icon(), button_texts,
                     box->textFormat()});
        QAbstractButton *button = nullptr;
        if (!answers_.isEmpty()) {
            const auto wanted = answers_.first();
            // An answer this box lacks stays at the head of the queue for a later box, holding
            // back those behind it, and this box gets its first button.
            if (box->button(wanted)) {
                answers_.removeFirst();
                button = box->button(wanted);
            }
        }
        if (!button)
            button = box->buttons().first();
        button->click();
        return;
    }
    if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && reject_dialogs_) {
        seen.append({dialog->windowTitle(), QString(), QString::fromLatin1(dialog->metaObject()->className()),
                     QMessageBox::NoIcon, QStringList()});
        dialog->reject();
    }
}
