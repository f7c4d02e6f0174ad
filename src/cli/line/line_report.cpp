#include "line_report.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_write.h"
#include "system_error.h"

namespace {

// Readable by all: a report holds no password, and others on the line read it.
constexpr mode_t REPORT_MODE = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
const QString SERIAL_KEY = QStringLiteral("serial");
const QString PORT_KEY = QStringLiteral("port");
const QString STATUS_KEY = QStringLiteral("status");

} // namespace

LineReport::~LineReport()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString LineReport::record_key(const QString &port, const QString &serial)
{
    return serial.isEmpty() ? PORT_KEY + QLatin1Char(' ') + port : SERIAL_KEY + QLatin1Char(' ') + serial;
}

QString LineReport::open(const QString &path, Use use)
{
    path_ = path;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return QStringLiteral("%1: not a regular file").arg(path);
    if (info.exists()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("%1: %2").arg(path, file.errorString());
        const QByteArray bytes = file.read(MAX_READ_SIZE + 1);
        if (bytes.size() > MAX_READ_SIZE)
            return QStringLiteral("%1: too large for a report (%2 bytes)").arg(path, QString::number(info.size()));
        needs_line_break_ = !bytes.isEmpty() && !bytes.endsWith('\n');
        const QList<QByteArray> lines = bytes.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].trimmed().isEmpty())
                continue;
            const QJsonDocument document = QJsonDocument::fromJson(lines[i]);
            if (!document.isObject()) {
                warnings_.append(QStringLiteral("%1:%2: not a record, left out").arg(path, QString::number(i + 1)));
                continue;
            }
            ++records_;
            const QJsonObject record = document.object();
            if (record.value(STATUS_KEY) == QJsonValue(0))
                passed_.insert(record_key(record.value(PORT_KEY).toString(), record.value(SERIAL_KEY).toString()));
        }
    }
    if (use == Use::Check)
        return {};
    const QByteArray name = QFile::encodeName(path);
    // Made here with its mode exactly, whatever the umask; an existing report keeps its own.
    fd_ = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, REPORT_MODE);
    if (fd_ >= 0)
        ::fchmod(fd_, REPORT_MODE);
    else if (errno == EEXIST)
        fd_ = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0)
        return QStringLiteral("%1: %2").arg(path, system_error_text(errno));
    return {};
}

QString LineReport::append(const QJsonObject &record)
{
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    if (needs_line_break_)
        line.prepend('\n');
    struct stat before
    {};
    if (::fstat(fd_, &before) != 0)
        return QStringLiteral("%1: %2").arg(path_, system_error_text(errno));
    if (!file_write::write_all(fd_, line) || ::fsync(fd_) != 0) {
        const int error = errno;
        // Half a record would glue itself to the next one, and a later read would drop both: the
        // file goes back to what it held. Should even that fail, the next record at least starts
        // on a line of its own.
        if (::ftruncate(fd_, before.st_size) != 0)
            needs_line_break_ = true;
        return QStringLiteral("%1: %2").arg(path_, system_error_text(error));
    }
    needs_line_break_ = false;
    return {};
}
