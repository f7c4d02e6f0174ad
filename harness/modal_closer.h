#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

// Closes modal boxes from a polling timer, the way a user would, and records what they said.
// Message boxes get the next queued answer (Ok, Yes, No, ...) when they have that button, else
// their first button. Every box is recorded in `seen`, so a test fails on a box it did not
// expect by checking `seen`.
class ModalCloser : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QString title;
        QString text;
        QString class_name; // "QMessageBox", "TestProgressDialog", ...
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // A message box's button texts, in the box's order.
        QStringList buttons;
        // How a message box reads its text: as plain text, or as markup when it looks like it.
        Qt::TextFormat text_format = Qt::AutoText;
    };

    explicit ModalCloser(QObject *parent = nullptr);

    // Answer for the next message box that has this button (e.g. QMessageBox::No for a question).
    void answer_next(QMessageBox::StandardButton button);
    // Leave non-QMessageBox modal dialogs (e.g. progress dialogs) alone when false (the default);
    // when true they are rejected like Escape would.
    void set_reject_dialogs(bool reject) { reject_dialogs_ = reject; }
    // Stops (or resumes) closing boxes, for a test that answers them itself.
    void set_active(bool active);

    QList<Box> seen;
    QStringList titles() const;

private:
    void poll();

    QTimer *timer_ = nullptr;
    QList<QMessageBox::StandardButton> answers_;
    bool reject_dialogs_ = false;
};
