#include "port_selection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <glob.h>
#include <sys/stat.h>

#include "port_url.h"

namespace port_selection {

namespace {

const QString DEV_PREFIX = QStringLiteral("/dev/");

QString as_path(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) ? name : DEV_PREFIX + name;
}

// Where the first wildcard is, or -1.
qsizetype first_wildcard(const QString &text)
{
    static const QRegularExpression wildcard(QStringLiteral("[*?\\[]"));
    return text.indexOf(wildcard);
}

bool is_character_device(const QByteArray &path)
{
    struct stat status
    {};
    return ::stat(path.constData(), &status) == 0 && S_ISCHR(status.st_mode);
}

} // namespace

bool is_pattern(const QString &text)
{
    return !PortUrl::is_url(text) && first_wildcard(text) >= 0;
}

QStringList matches(const QString &pattern)
{
    const bool bare = !pattern.startsWith(QLatin1Char('/'));
    glob_t found{};
    // glob(3) is the shell's own matching: the same wildcards, brackets and escapes, sorted.
    const int result = ::glob(QFile::encodeName(as_path(pattern)).constData(), 0, nullptr, &found);
    QStringList names;
    if (result == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            const QByteArray path(found.gl_pathv[i]);
            if (!is_character_device(path))
                continue;
            const QString name = QFile::decodeName(path);
            names.append(bare && name.startsWith(DEV_PREFIX) ? name.mid(DEV_PREFIX.size()) : name);
        }
    }
    ::globfree(&found);
    return names;
}

QString serial_from_link_name(const QString &path)
{
    // udev joins maker, product and serial number with '_' (spaces in them became '_' too), so
    // the serial number is the last part: it holds none.
    static const QRegularExpression link_name(
        QRegularExpression::anchoredPattern(QStringLiteral("usb-.+_.+_([^_]+)-if[0-9a-fA-F]{2}")));
    const QRegularExpressionMatch match = link_name.match(QFileInfo(path).fileName());
    return match.hasMatch() ? match.captured(1) : QString();
}

QString watched_directory(const QString &pattern)
{
    const QString path = as_path(pattern);
    const qsizetype wildcard = first_wildcard(path);
    // The folder that holds the first part with a wildcard in it (or the name itself).
    QString dir = QDir::cleanPath(wildcard < 0 ? path : path.left(wildcard + 1));
    do {
        dir = dir.left(dir.lastIndexOf(QLatin1Char('/')));
    } while (!dir.isEmpty() && !QFileInfo(dir).isDir());
    return dir.isEmpty() ? QStringLiteral("/") : dir;
}

} // namespace port_selection
