#include "log_save_as.h"

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QShortcut>
#include <QTextEdit>

LogSaveAs::LogSaveAs(QTextEdit *pane, const QString &suggested_name) : QObject(pane), pane_(pane)
{
    setObjectName(QStringLiteral("log_save_as"));
    file_picker = [pane, suggested_name] {
        //: The save dialog's filters: keep the patterns in brackets and the ";;" between the two
        const QString filters = tr("Text Files (*.txt);;All Files (*)");
        //: Title of the dialog that saves a log pane's text to a file
        return QFileDialog::getSaveFileName(pane, tr("Save As"), suggested_name, filters);
    };

    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pane, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu *menu = context_menu();
        menu->exec(pane_->viewport()->mapToGlobal(pos));
        delete menu;
    });
    // Only while the pane has the focus: the window has no Ctrl+S of its own.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), pane, this, &LogSaveAs::save_as, Qt::WidgetShortcut);
}

QMenu *LogSaveAs::context_menu()
{
    QMenu *menu = pane_->createStandardContextMenu();
    menu->addSeparator();
    //: Context menu entry of the log panes and the Debug console: writes their text to a file
    menu->addAction(tr("Save As…"), this, &LogSaveAs::save_as);
    return menu;
}

bool LogSaveAs::save_as()
{
    const QString path = file_picker ? file_picker() : QString();
    if (path.isEmpty())
        return false;
    // Written to a temporary file first: a failure leaves an earlier file of that name whole.
    QSaveFile file(path);
    const QByteArray text = pane_->toPlainText().toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    //: %1 is the file's path, %2 the system's reason
    const QString why = tr("Cannot save %1: %2").arg(path, file.errorString());
    //: Title of the box that says a log pane's text could not be saved
    QMessageBox::warning(pane_, tr("Error"), why);
    return false;
}
