#include "serial_link.h"

#include "system_error.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A failure Qt's own read notifier met while an event loop ran (the window's) means the link
// failed. Qt takes the text of a hang-up's empty read from whatever errno an earlier call left
// ("Inappropriate ioctl for device"), so the handle is asked first: on a hung-up tty it fails
// with the real cause.
void check_port_error(QSerialPort &serial)
{
    const QSerialPort::SerialPortError error = serial.error();
    if (error == QSerialPort::NoError)
        return;
    if (error == QSerialPort::TimeoutError) {
        serial.clearError();
        return;
    }
    int pending = 0;
    const QString text =
        ::ioctl(serial.handle(), TIOCINQ, &pending) < 0 ? system_error_text(errno) : serial.errorString();
    serial.clearError();
    throw SerialError(text);
}

// The bytes the system holds for the port. A hung-up tty (unplugged device) stays "open" for Qt,
// and a read of it finds nothing as an empty line would; this ioctl fails with the real cause.
qint64 system_pending(QSerialPort &serial)
{
    int pending = 0;
    if (::ioctl(serial.handle(), TIOCINQ, &pending) < 0)
        throw SerialError(system_error_text(errno));
    return pending;
}

// Waits until the port's descriptor is readable (or hung up) or timeout_ms has passed; whether it
// woke for the descriptor.
bool poll_readable(QSerialPort &serial, qint64 timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    pollfd readable{serial.handle(), POLLIN, 0};
    for (qint64 left = timeout_ms;; left = qMax<qint64>(0, timeout_ms - timer.elapsed())) {
        const int ready = ::poll(&readable, 1, static_cast<int>(left));
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            throw SerialError(system_error_text(errno));
        if (left == 0)
            return false;
    }
}

} // namespace

SerialLink::SerialLink() = default;

SerialLink::~SerialLink()
{
    close();
}

bool SerialLink::open(const QString &name, int baudrate, QString &error)
{
    // Built by name, not from QSerialPortInfo: that one is null for a full path like /dev/pts/N.
    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(name);
    serial->setBaudRate(baudrate);
    serial->setDataBits(QSerialPort::Data8);
    serial->setParity(QSerialPort::NoParity);
    serial->setStopBits(QSerialPort::OneStop);
    serial->setFlowControl(QSerialPort::NoFlowControl);
    serial->setReadBufferSize(READ_BUFFER_SIZE);
    if (!serial->open(QIODevice::ReadWrite)) {
        error = serial->errorString();
        return false;
    }
    close();
    port_ = std::move(serial);
    return true;
}

bool SerialLink::is_open() const
{
    return port_ && port_->isOpen();
}

void SerialLink::close()
{
    if (port_ && port_->isOpen())
        port_->close();
    port_.reset();
    received_.clear();
    just_read_ = false;
}

QSerialPort &SerialLink::open_port(const char *operation)
{
    if (!port_ || !port_->isOpen())
        throw SerialError(QStringLiteral("Not connected: cannot ") + QLatin1String(operation));
    return *port_;
}

void SerialLink::take_from_qt(QSerialPort &serial)
{
    check_port_error(serial);
    const qint64 room = READ_BUFFER_SIZE - received_.size();
    // What Qt's own notifier took in while an event loop ran came before what the system holds.
    if (room > 0 && serial.bytesAvailable() > 0)
        received_ += serial.read(qMin(room, serial.bytesAvailable()));
}

qint64 SerialLink::read_handle(QSerialPort &serial, qint64 wanted)
{
    const qsizetype at = received_.size();
    received_.resize(at + wanted);
    ssize_t n = 0;
    do {
        n = ::read(serial.handle(), received_.data() + at, static_cast<size_t>(wanted));
    } while (n < 0 && errno == EINTR);
    const int read_error = errno;
    received_.resize(at + qMax<ssize_t>(n, 0));
    if (n < 0 && read_error != EAGAIN && read_error != EWOULDBLOCK)
        throw SerialError(system_error_text(read_error));
    return qMax<ssize_t>(n, 0);
}

void SerialLink::take_in(QSerialPort &serial)
{
    take_from_qt(serial);
    qint64 room = READ_BUFFER_SIZE - received_.size();
    // Straight from the handle, as much as the system reports and fits; a tty hands out a few KiB
    // at a time, so looked at again until it holds nothing more.
    for (qint64 pending = system_pending(serial); pending > 0 && room > 0; pending = system_pending(serial)) {
        const qint64 n = read_handle(serial, qMin(pending, room));
        if (n == 0)
            return;
        room -= n;
    }
}

bool SerialLink::take_in_when_readable(QSerialPort &serial, qint64 timeout_ms)
{
    take_from_qt(serial);
    const qint64 room = READ_BUFFER_SIZE - received_.size();
    if (room <= 0)
        return false;
    // One poll and one read, without asking first how much waits: a wait for an answer costs the
    // fewest system calls. The poll also wakes for a hang-up; a read that then finds nothing asks
    // the handle, which on a hung-up tty fails with the real cause.
    if (!poll_readable(serial, timeout_ms))
        return false;
    if (read_handle(serial, room) > 0)
        return true;
    system_pending(serial);
    return false;
}

QByteArray SerialLink::take_received(qint64 count)
{
    const QByteArray bytes = received_.left(count);
    received_.remove(0, bytes.size());
    return bytes;
}

void SerialLink::write(const QByteArray &data)
{
    QSerialPort &serial = open_port("write");
    just_read_ = false;
    // A hung-up port fails the write itself; only a write of nothing needs to ask.
    if (data.isEmpty())
        system_pending(serial);
    // Straight to the handle rather than through QSerialPort's write buffer: its wait for written
    // bytes reads as well, and once the bounded read buffer is full it returns at once without
    // writing either, so a flooding device would keep a request from ever leaving.
    const int handle = serial.handle();
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(handle, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n >= 0) {
            done += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw SerialError(system_error_text(errno));
        // The line is full for now: wait until it takes more, looking at the link between waits.
        pollfd writable{handle, POLLOUT, 0};
        ::poll(&writable, 1, CANCEL_SLICE_MS);
        system_pending(serial);
        if (is_cancelled())
            throw SerialError(QStringLiteral("interrupted while writing"));
    }
}

qint64 SerialLink::bytes_waiting()
{
    QSerialPort &serial = open_port("count waiting bytes");
    // Right after a wait's read the system was looked at a moment ago: an answer's exchange then
    // costs a poll and a read, not a third call. Every other count asks the system, so a hang-up
    // shows at the next one.
    if (just_read_) {
        just_read_ = false;
        take_from_qt(serial);
    } else {
        take_in(serial);
    }
    return received_.size();
}

QByteArray SerialLink::read(qint64 count)
{
    QSerialPort &serial = open_port("read");
    just_read_ = false;
    if (count <= 0) {
        system_pending(serial);
        return {};
    }
    // What bytes_waiting() has just counted is there: no system call for it.
    if (received_.size() >= count)
        return take_received(count);

    QElapsedTimer timer;
    timer.start();
    take_in(serial);
    for (;;) {
        if (received_.size() >= count)
            return take_received(count);
        // A full read buffer takes nothing more in until it is read: no use waiting.
        if (received_.size() >= READ_BUFFER_SIZE)
            return take_received(received_.size());
        const qint64 remaining = READ_TIMEOUT_MS - timer.elapsed();
        if (remaining <= 0)
            return take_received(received_.size());
        take_in_when_readable(serial, remaining);
    }
}

bool SerialLink::wait_readable(int timeout_ms)
{
    QSerialPort &serial = open_port("wait for bytes");
    just_read_ = false;
    take_from_qt(serial);
    if (!received_.isEmpty())
        return true;
    just_read_ = take_in_when_readable(serial, timeout_ms);
    return !received_.isEmpty();
}

void SerialLink::flush()
{
    QSerialPort &serial = open_port("flush");
    just_read_ = false;
    // write() hands every byte to the system itself, so nothing waits in Qt's buffer; tcdrain
    // waits until the line has sent them, and fails on a hung-up port.
    while (::tcdrain(serial.handle()) < 0) {
        if (errno != EINTR)
            throw SerialError(system_error_text(errno));
    }
}
