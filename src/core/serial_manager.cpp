#include "serial_manager.h"

#include "console.h"
#include "system_error.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <cerrno>
#include <future>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Slice of one blocking wait while handing written bytes to the OS; the write itself has no
// time-out, the slice only lets the loop look at the link between waits.
constexpr int WRITE_WAIT_SLICE_MS = 100;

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

// Waits until the port's descriptor is readable (or hung up) or timeout_ms has passed.
void poll_readable(QSerialPort &serial, qint64 timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    pollfd readable{serial.handle(), POLLIN, 0};
    for (qint64 left = timeout_ms; left > 0; left = timeout_ms - timer.elapsed()) {
        if (::poll(&readable, 1, static_cast<int>(left)) >= 0)
            return;
        if (errno != EINTR)
            throw SerialError(system_error_text(errno));
    }
}

} // namespace

SerialError::SerialError(const QString &text) : std::runtime_error(text.toUtf8().toStdString()), text_(text) {}

SerialManager::SerialManager() = default;

SerialManager::~SerialManager()
{
    disconnect();
}

namespace {

QList<PortInfo> scan_ports()
{
    QList<PortInfo> ports;
    const QList<QSerialPortInfo> found = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : found) {
        PortInfo port;
        port.name = info.portName();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serial_number = info.serialNumber();
        if (info.hasVendorIdentifier())
            port.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.product_id = info.productIdentifier();
        ports.append(port);
    }
    return ports;
}

std::mutex prefetch_mutex;
std::future<QList<PortInfo>> prefetched_ports; // valid while a prefetched list waits to be taken

} // namespace

void SerialManager::prefetch_available_ports()
{
    const std::lock_guard<std::mutex> lock(prefetch_mutex);
    if (!prefetched_ports.valid())
        prefetched_ports = std::async(std::launch::async, scan_ports);
}

QList<PortInfo> SerialManager::system_ports()
{
    {
        const std::lock_guard<std::mutex> lock(prefetch_mutex);
        if (prefetched_ports.valid())
            return prefetched_ports.get();
    }
    return scan_ports();
}

QList<PortInfo> SerialManager::get_port_infos() const
{
    return port_source ? port_source() : QList<PortInfo>();
}

QStringList SerialManager::get_available_ports() const
{
    QStringList names;
    const QList<PortInfo> ports = get_port_infos();
    for (const PortInfo &info : ports)
        names.append(info.name);
    return names;
}

bool SerialManager::connect(const QString &port_name, int baudrate)
{
    // Built by name, not from QSerialPortInfo: that one is null for a full path like /dev/pts/N.
    auto *serial = new QSerialPort();
    serial->setPortName(port_name);
    serial->setBaudRate(baudrate);
    serial->setDataBits(QSerialPort::Data8);
    serial->setParity(QSerialPort::NoParity);
    serial->setStopBits(QSerialPort::OneStop);
    serial->setFlowControl(QSerialPort::NoFlowControl);
    serial->setReadBufferSize(READ_BUFFER_SIZE);

    if (!serial->open(QIODevice::ReadWrite)) {
        const QString text = serial->errorString();
        connect_error = text;
        connect_failure = classify_open_failure(text);
        delete serial;
        if (console)
            console(QStringLiteral("Connection error: ") + text);
        return false;
    }

    // Callers connect only when closed; should an old port linger, it must not leak.
    disconnect();
    connection = serial;
    port = port_name;
    received_.clear();
    connect_error.clear();
    connect_failure.reset();
    return true;
}

void SerialManager::disconnect()
{
    if (connection) {
        if (connection->isOpen())
            connection->close();
        delete connection;
    }
    connection = nullptr;
    port.reset();
    received_.clear();
}

bool SerialManager::is_connected() const
{
    return connection != nullptr && connection->isOpen();
}

QSerialPort &SerialManager::open_port(const char *operation)
{
    if (!connection || !connection->isOpen())
        throw SerialError(QStringLiteral("Not connected: cannot ") + QLatin1String(operation));
    return *connection;
}

void SerialManager::check_link(QSerialPort &serial)
{
    system_pending(serial);
}

void SerialManager::take_in(QSerialPort &serial)
{
    check_port_error(serial);
    qint64 room = READ_BUFFER_SIZE - received_.size();
    // What Qt's own notifier took in while an event loop ran came before what the system holds.
    if (room > 0 && serial.bytesAvailable() > 0) {
        received_ += serial.read(qMin(room, serial.bytesAvailable()));
        room = READ_BUFFER_SIZE - received_.size();
    }
    // Straight from the handle, as much as the system reports and fits; a tty hands out a few KiB
    // at a time, so looked at again until it holds nothing more.
    for (qint64 pending = system_pending(serial); pending > 0 && room > 0; pending = system_pending(serial)) {
        const qint64 wanted = qMin(pending, room);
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
        if (n <= 0)
            return;
        room -= n;
    }
}

QByteArray SerialManager::take_received(qint64 count)
{
    const QByteArray bytes = received_.left(count);
    received_.remove(0, bytes.size());
    return bytes;
}

void SerialManager::write(const QByteArray &data)
{
    QSerialPort &serial = open_port("write");
    // A hung-up port fails the write itself; only a write of nothing needs to ask.
    if (data.isEmpty())
        check_link(serial);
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
        ::poll(&writable, 1, WRITE_WAIT_SLICE_MS);
        check_link(serial);
    }
}

qint64 SerialManager::bytes_waiting()
{
    QSerialPort &serial = open_port("count waiting bytes");
    take_in(serial);
    return received_.size();
}

QByteArray SerialManager::read(qint64 count)
{
    QSerialPort &serial = open_port("read");
    if (count <= 0) {
        check_link(serial);
        return {};
    }

    QElapsedTimer timer;
    timer.start();
    for (;;) {
        take_in(serial);
        if (received_.size() >= count)
            return take_received(count);
        // A full read buffer takes nothing more in until it is read: no use waiting.
        if (received_.size() >= READ_BUFFER_SIZE)
            return take_received(received_.size());
        const qint64 remaining = READ_TIMEOUT_MS - timer.elapsed();
        if (remaining <= 0)
            return take_received(received_.size());
        poll_readable(serial, remaining);
    }
}

bool SerialManager::wait_readable(int timeout_ms)
{
    QSerialPort &serial = open_port("wait for bytes");
    take_in(serial);
    if (!received_.isEmpty())
        return true;
    // A hang-up wakes the poll too; taking in finds it.
    poll_readable(serial, timeout_ms);
    take_in(serial);
    return !received_.isEmpty();
}

void SerialManager::flush()
{
    QSerialPort &serial = open_port("flush");
    // write() hands every byte to the system itself, so nothing waits in Qt's buffer; tcdrain
    // waits until the line has sent them, and fails on a hung-up port.
    while (::tcdrain(serial.handle()) < 0) {
        if (errno != EINTR)
            throw SerialError(system_error_text(errno));
    }
}
