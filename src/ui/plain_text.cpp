/*
 * Puts text into a log pane, a tool tip or a message box without letting Qt interpret it as HTML.
 * The four message box functions differ only in icon, buttons and default; show_box builds and
 * runs the box for all of them. Nothing is kept between calls.
 */
#include "plain_text.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace plain_text {

namespace {

// As QMessageBox's static functions build their box: each standard button in its order, the given
// default or else the first that accepts.
QMessageBox::StandardButton show_box(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    auto *button_box = box.findChild<QDialogButtonBox *>();
    // Walks the flags bit by bit, so Yes (0x4000) is added before No (0x10000).
    for (uint mask = QMessageBox::FirstButton; mask <= QMessageBox::LastButton; mask <<= 1) {
        const uint standard = buttons & mask;
        if (!standard)
            continue;
        QPushButton *button = box.addButton(static_cast<QMessageBox::StandardButton>(standard));
        if (box.defaultButton())
            continue;
        // Without a given default, Ok qualifies through its AcceptRole; Yes has YesRole, so Yes |
        // No gets no default here.
        const bool wanted = default_button == QMessageBox::NoButton
                                ? button_box && button_box->buttonRole(button) == QDialogButtonBox::AcceptRole
                                : standard == uint(default_button);
        if (wanted)
            box.setDefaultButton(button);
    }
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

} // namespace

void append(QTextEdit *pane, const QString &text)
{
    QScrollBar *bar = pane->verticalScrollBar();
    // Must be read before inserting, which raises the maximum: at 200 of 200 the pane follows to
    // the new end, at 120 it stays put.
    const bool at_end = bar->value() >= bar->maximum();
    QTextCursor cursor(pane->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block; inserting another would leave a blank first line.
    if (!pane->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    if (at_end)
        bar->setValue(bar->maximum());
}

QString tooltip(const QString &text)
{
    // Qt reads a tool tip as markup exactly when this says it might be.
    if (!Qt::mightBeRichText(text))
        return text;
    // Escapes the markup characters and, with WhiteSpacePre, keeps runs of spaces and line breaks
    // as they were.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text)
{
    return show_box(QMessageBox::Warning, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text)
{
    return show_box(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text)
{
    return show_box(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    return show_box(QMessageBox::Question, parent, title, text, buttons, default_button);
}

} // namespace plain_text
