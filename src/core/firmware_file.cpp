#include "firmware_file.h"

#include <QFile>

#include "system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace firmware_file {

namespace {

QString read_failed(int error_number)
{
    return QStringLiteral("Failed to read firmware: ") + system_error_text(error_number);
}

// The reason a file with this status is refused, or empty.
QString judge(const QString &path, const struct stat &status)
{
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("Not a regular file: ") + path;
    if (status.st_size > MAX_SIZE)
        return QStringLiteral("Firmware too large");
    if (status.st_size == 0)
        return QStringLiteral("Firmware file is empty");
    return {};
}

// Closes the descriptor on every way out.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

QString check(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return read_failed(errno);
    return judge(path, status);
}

Loaded load(const QString &path)
{
    Loaded result;
    // O_NONBLOCK: an open of a FIFO without a writer would otherwise wait for one for good.
    const Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        result.error = read_failed(errno);
        return result;
    }
    struct stat status = {};
    if (::fstat(fd.get(), &status) != 0) {
        result.error = read_failed(errno);
        return result;
    }
    result.error = judge(path, status);
    if (!result.ok())
        return result;

    // Exactly the size the file system gave; a file that grows meanwhile is read no further.
    QByteArray image(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < image.size()) {
        const ssize_t n = ::read(fd.get(), image.data() + done, size_t(image.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = read_failed(errno);
            return result;
        }
        if (n == 0)
            break; // shrunk since the fstat: send what is there
        done += n;
    }
    image.truncate(done);
    if (image.isEmpty()) {
        result.error = QStringLiteral("Firmware file is empty");
        return result;
    }
    result.image = image;
    return result;
}

} // namespace firmware_file
