#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QMenu;
class QTextEdit;

// "Save As…" for a log pane or console: in its context menu, and on Ctrl+S while it has the focus.
// It writes the pane's text as shown (so the password stays masked, as the pane shows it) as UTF-8
// to a file the user picks. Only on the user's command: nothing is written otherwise. A file it
// replaces stays whole until the new one is complete, and keeps its mode; a name that is no file
// (a folder, a FIFO, a device, a link loop) is refused, a read-only file replaced only once the
// user confirms.
class LogSaveAs : public QObject
{
    Q_OBJECT
public:
    // `suggested_name` is the file name the dialog proposes.
    LogSaveAs(QTextEdit *pane, const QString &suggested_name);

    // Asks for the file and writes it; false when cancelled, or when it could not be written (a
    // box says "Could not save {file}: {reason}").
    bool save_as();
    // The pane's own context menu with "Save As…" added; the caller owns it.
    QMenu *context_menu();

    // Asks the user for the file; an empty text means cancelled. The standard save dialog by
    // default; tests put their own picker here.
    std::function<QString()> file_picker;

private:
    // The box that says why; false.
    bool _show_failure(const QString &path, const QString &reason);

    QTextEdit *pane_;
};
