#include "by_id_directory.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

// Where a link points, or the empty text when the name is no link.
QString link_target(const QString &path)
{
    char target[4096];
    const ssize_t n = ::readlink(local(path).constData(), target, sizeof target);
    return n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
}

} // namespace

ByIdDirectory::ByIdDirectory(const QString &path) : path_(path) {}

ByIdDirectory::~ByIdDirectory()
{
    for (const QString &serial : links_.keys())
        remove(serial);
    if (made_)
        QDir().rmdir(path_); // fails, as it should, when someone else has put files in it
}

QString ByIdDirectory::link_name(const QString &serial)
{
    return QStringLiteral("usb-Zelvo_StationZelvo_%1-if00").arg(serial);
}

bool ByIdDirectory::open(QString *error)
{
    const QFileInfo info(path_);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink()) {
        *error = QStringLiteral("%1: not a directory").arg(path_);
        return false;
    }
    if (!QDir().mkpath(path_)) {
        // mkpath gives no reason; the last step again does.
        ::mkdir(local(path_).constData(), 0777);
        *error = QStringLiteral("%1: cannot make the directory: %2").arg(path_, reason());
        return false;
    }
    made_ = true;
    return true;
}

QString ByIdDirectory::add(const QString &serial, const QString &target, QString *error)
{
    const QString path = QDir(path_).filePath(link_name(serial));
    // Made under a name of its own and renamed over the final one, so that the name never
    // points anywhere else, not even for a moment, once the board is there.
    const QString temporary = QDir(path_).filePath(QStringLiteral(".%1.%2").arg(link_name(serial)).arg(::getpid()));
    ::unlink(local(temporary).constData());
    if (::symlink(local(target).constData(), local(temporary).constData()) != 0) {
        *error = QStringLiteral("%1: cannot make a link: %2").arg(path_, reason());
        return {};
    }
    if (::rename(local(temporary).constData(), local(path).constData()) != 0) {
        *error = QStringLiteral("%1: cannot make the link: %2").arg(path, reason());
        ::unlink(local(temporary).constData());
        return {};
    }
    links_.insert(serial, target);
    return path;
}

void ByIdDirectory::remove(const QString &serial)
{
    const auto it = links_.find(serial);
    if (it == links_.end())
        return;
    const QString path = QDir(path_).filePath(link_name(serial));
    if (link_target(path) == it.value())
        ::unlink(local(path).constData());
    links_.erase(it);
}
