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
    // Moves received bytes into received_, up to READ_BUFFER_SIZE; throws on a link failure.
    void take_in(QSerialPort &serial);
    QByteArray take_received(qint64 count);

    std::unique_ptr<QSerialPort> port_;
    // Received and taken from the system, not yet read: bytes_waiting() counts these. Read
    // straight from the handle rather than through Qt's buffer, which takes a poll and a signal
    // per look; what Qt's notifier takes in while an event loop runs is moved here first.
    QByteArray received_;
};
