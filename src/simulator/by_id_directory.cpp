#include "by_id_directory.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where every board's line is: a link that points here is one zelvo-sim made.
const QString LINES = QStringLiteral("/dev/pts/");
// Tries at a free temporary name before a link is given up.
constexpr int TEMPORARY_TRIES = 100;

QString reason(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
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

bool is_there(const QString &path)
{
    struct stat info = {};
    return ::lstat(local(path).constData(), &info) == 0;
}

QString not_ours(const QString &path)
{
    return QStringLiteral("%1 exists and is not a link made by zelvo-sim").arg(path);
}

} // namespace

ByIdDirectory::ByIdDirectory(const QString &path) : path_(path) {}

ByIdDirectory::~ByIdDirectory()
{
    for (const QString &serial : links_.keys())
        remove(serial);
    // The innermost first; each fails, as it should, when someone else has put files in it.
    for (auto it = made_.crbegin(); it != made_.crend(); ++it)
        ::rmdir(local(*it).constData());
}

QString ByIdDirectory::link_name(const QString &serial)
{
    return QStringLiteral("usb-Zelvo_StationZelvo_%1-if00").arg(serial);
}

QString ByIdDirectory::link_path(const QString &serial) const
{
    return QDir(path_).filePath(link_name(serial));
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
    // Made one level at a time rather than by mkpath, so that each folder made is known and only
    // those are removed at the end.
    QStringList missing;
    for (QString folder = QDir::cleanPath(QFileInfo(path_).absoluteFilePath()); !is_there(folder);
         folder = QFileInfo(folder).path())
        missing.prepend(folder);
    for (const QString &folder : missing) {
        if (::mkdir(local(folder).constData(), 0777) != 0) {
            const int failure = errno;
            for (auto it = made_.crbegin(); it != made_.crend(); ++it)
                ::rmdir(local(*it).constData());
            made_.clear();
            *error = QStringLiteral("%1: cannot make the directory: %2").arg(path_, reason(failure));
            return false;
        }
        made_.append(folder);
    }
    return true;
}

bool ByIdDirectory::check(const QString &serial, QString *error) const
{
    const QString path = link_path(serial);
    if (!is_there(path) || link_target(path).startsWith(LINES))
        return true;
    *error = not_ours(path);
    return false;
}

QString ByIdDirectory::add(const QString &serial, const QString &target, QString *error)
{
    const QString path = link_path(serial);
    // A free name is taken at once: symlink() never replaces what is there.
    if (!is_there(path)) {
        if (::symlink(local(target).constData(), local(path).constData()) == 0) {
            links_.insert(serial, target);
            return path;
        }
        if (errno != EEXIST) {
            *error = QStringLiteral("%1: cannot make the link: %2").arg(path, reason());
            return {};
        }
    }
    if (!check(serial, error))
        return {};
    // A stale link is replaced by one made under a free name of its own and renamed over it, so
    // that the name never points anywhere else, not even for a moment, once the board is there.
    QString temporary;
    for (int attempt = 0; attempt < TEMPORARY_TRIES && temporary.isEmpty(); ++attempt) {
        const QString name =
            QDir(path_).filePath(QStringLiteral(".%1.%2.%3").arg(link_name(serial)).arg(::getpid()).arg(attempt));
        if (::symlink(local(target).constData(), local(name).constData()) == 0)
            temporary = name;
        else if (errno != EEXIST)
            break;
    }
    if (temporary.isEmpty()) {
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
    const QString path = link_path(serial);
    if (link_target(path) == it.value())
        ::unlink(local(path).constData());
    links_.erase(it);
}
