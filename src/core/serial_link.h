#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "port_link.h"

class QSerialPort;

// A serial port opened by name at the given baud rate, 8N1, no flow control. Reads straight from
// the handle into a bounded buffer of its own.
class SerialLink : public PortLink
{
public:
    SerialLink();
    ~SerialLink() override;
    SerialLink(const SerialLink &) = delete;
    SerialLink &operator=(const SerialLink &) = delete;

    // Opens the port; on failure returns false and leaves the access layer's reason in `error`.
    bool open(const QString &name, int baudrate, QString &error);
    // The open port, or null.
    QSerialPort *port() const { return port_.get(); }

    bool is_open() const override;
    void close() override;
    void write(const QByteArray &data) override;
    qint64 bytes_waiting() override;
    QByteArray read(qint64 count) override;
    void flush() override;
    bool wait_readable(int timeout_ms) override;

private:
    QSerialPort &open_port(const char *operation);
    // Moves what Qt's notifier took in (while an event loop ran) into received_; no system call.
    void take_from_qt(QSerialPort &serial);
    // One read of at most `wanted` bytes from the handle into received_; the count read.
    qint64 read_handle(QSerialPort &serial, qint64 wanted);
    // Moves all the system holds into received_, up to READ_BUFFER_SIZE; throws on a link failure.
    void take_in(QSerialPort &serial);
    // Waits up to timeout_ms for the handle to be readable, then takes one read in; whether it
    // read anything.
    bool take_in_when_readable(QSerialPort &serial, qint64 timeout_ms);
    QByteArray take_received(qint64 count);

    std::unique_ptr<QSerialPort> port_;
    // Received and taken from the system, not yet read: bytes_waiting() counts these. Read
    // straight from the handle rather than through Qt's buffer, which takes a poll and a signal
    // per look; what Qt's notifier takes in while an event loop runs is moved here first.
    QByteArray received_;
    // Set when a wait has just read the system: the bytes_waiting() that follows at once counts
    // what it took in, with no look of its own. Any other operation clears it.
    bool just_read_ = false;
};
