#include "log_save_as.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QShortcut>
#include <QTextEdit>

#include "plain_text.h"
#include "system_error.h"
#include "terminal_text.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t ANY_WRITE = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t MODE_BITS = 07777;

// What the chosen name holds, judged before anything is written.
struct Target
{
    enum Kind { New, File, Refused };
    Kind kind = New;
    // Refused: why.
    QString reason;
    // File: the regular file the name leads to (through its links), and what it is.
    QByteArray path;
    struct stat status = {};
    // File: nobody may write it, or the user may not.
    bool read_only = false;
};

Target refused(const QString &reason)
{
    Target target;
    target.kind = Target::Refused;
    target.reason = reason;
    return target;
}

Target judge(const QString &name)
{
    struct stat status = {};
    // Follows links: a link loop ends here with the system's reason.
    if (::stat(QFile::encodeName(name).constData(), &status) != 0) {
        const int error = errno;
        // Nothing there yet (or a link to nothing): a new file.
        return error == ENOENT ? Target{} : refused(system_error_text(error));
    }
    //: Why a log pane could not be saved under the chosen name
    if (S_ISDIR(status.st_mode))
        return refused(LogSaveAs::tr("it is a folder"));
    // Writing to a FIFO or a device would block or go to the device; replacing it would take away
    // what the system or another program put there.
    //: Why a log pane could not be saved under the chosen name
    if (S_ISFIFO(status.st_mode))
        return refused(LogSaveAs::tr("it is a named pipe (FIFO), not a file"));
    //: Why a log pane could not be saved under the chosen name
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return refused(LogSaveAs::tr("it is a device, not a file"));
    //: Why a log pane could not be saved under the chosen name
    if (!S_ISREG(status.st_mode))
        return refused(LogSaveAs::tr("it is not a regular file"));
    Target target;
    target.kind = Target::File;
    target.path = QFile::encodeName(QFileInfo(name).canonicalFilePath());
    target.status = status;
    // Root may write anything: a file without write permission is read-only to it too.
    target.read_only = (status.st_mode & ANY_WRITE) == 0 || ::access(target.path.constData(), W_OK) != 0;
    return target;
}

// For the time of the save, the file being replaced may be written by its owner (QSaveFile refuses
// a file the user may not write, even once they confirmed); on every way out it gets its own mode
// back, and so does the new file that replaced it, with its owner where the system allows.
class ModeKeeper
{
public:
    explicit ModeKeeper(const Target &target) : target_(target) {}
    ~ModeKeeper()
    {
        if (target_.kind != Target::File)
            return;
        const char *path = target_.path.constData();
        ::chmod(path, target_.status.st_mode & MODE_BITS);
        // Only root may give a file away; for anyone else this changes nothing or fails, and the
        // file stays the user's.
        const bool owner_kept = ::chown(path, target_.status.st_uid, target_.status.st_gid) == 0;
        Q_UNUSED(owner_kept)
    }
    ModeKeeper(const ModeKeeper &) = delete;
    ModeKeeper &operator=(const ModeKeeper &) = delete;

    // Empty when the file may be written now, else the system's reason.
    QString make_writable() const
    {
        const char *path = target_.path.constData();
        if (target_.kind != Target::File || ::access(path, W_OK) == 0)
            return {};
        if (::chmod(path, (target_.status.st_mode & MODE_BITS) | S_IWUSR) != 0)
            return system_error_text(errno);
        return {};
    }

private:
    const Target &target_;
};

// Writes `bytes` to `name` in full or not at all: empty when done, else why not. QSaveFile writes
// a temporary file beside it and puts it in place at commit(), but in Qt 6.4 a short write sets no
// error and commit() goes ahead after a failed flush (a full disk then leaves the old file cut
// short). So the file is unbuffered, every write is checked and the rest written again until it is
// out or the system says why, the file is flushed and synced, and only then committed.
QString write_whole(const QString &name, const Target &target, const QByteArray &bytes)
{
    ModeKeeper keeper(target);
    const QString not_writable = keeper.make_writable();
    if (!not_writable.isEmpty())
        return not_writable;

    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return file.errorString();
        done += written;
    }
    if (!file.flush())
        return file.errorString();
    // A file system may take the data and only fail at the sync (a network one, a quota). One that
    // cannot sync at all says EINVAL or EROFS and keeps the data all the same.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS)
        return system_error_text(errno);
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace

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
    const Target target = judge(path);
    if (target.kind == Target::Refused)
        return _show_failure(path, target.reason);
    if (target.read_only) {
        //: %1 is the file's path; the file has no write permission
        const QString ask = tr("%1 is read-only. Replace it anyway?").arg(terminal_text::printable(path));
        //: Title of a box that asks Yes or No
        if (plain_text::question(pane_, tr("Confirm"), ask, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return false;
    }
    const QString failure = write_whole(path, target, pane_->toPlainText().toUtf8());
    if (!failure.isEmpty())
        return _show_failure(path, failure);
    return true;
}

bool LogSaveAs::_show_failure(const QString &path, const QString &reason)
{
    //: %1 is the file's path, %2 why (the system's reason, or what the name is)
    const QString why =
        tr("Could not save %1: %2").arg(terminal_text::printable(path), terminal_text::printable(reason));
    //: Title of the box that says a log pane's text could not be saved
    plain_text::warning(pane_, tr("Error"), why);
    return false;
}
