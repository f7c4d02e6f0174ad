#pragma once

#include <QMessageBox>
#include <QString>

class QTextEdit;
class QWidget;

// Text from a device, a file or the network shown as the text it is, never as markup: Qt takes a
// text that merely looks like HTML for rich text (AutoText), so "<b>9.8.7</b>" would show bold and
// "<img src=...>" would make the window read that file. Labels get Qt::PlainText where they are
// made; these are the ways out that have no such setting.
namespace plain_text {

// Adds `text` to the pane as a paragraph of its own, as QTextEdit::append does, but as plain text.
// A pane that showed its end keeps showing it.
void append(QTextEdit *pane, const QString &text);

// A tool tip that shows `text` as it is: tool tips take no text format, so one that would be read
// as markup is given as the markup of that text.
QString tooltip(const QString &text);

// QMessageBox's standard boxes with the same buttons and defaults, their text as plain text.
QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton);

} // namespace plain_text
