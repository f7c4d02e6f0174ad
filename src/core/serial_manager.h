#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "console.h"
#include "open_failure.h"
#include "port_info.h"

class QSerialPort;

// The one failure type of the link: an I/O error of an open port (the device unplugged, a
// hung-up tty) or a byte-level operation attempted on a closed link. text() is the platform's
// error text; what() holds the same text in UTF-8.
class SerialError : public std::runtime_error
{
public:
    explicit SerialError(const QString &text);
    QString text() const { return text_; }

private:
    QString text_;
};

// The program's only door to the device. Opens one port at a time; the protocol clients use the
// byte-level operations below and never open or close the port themselves.
class SerialManager
{
public:
    static constexpr int DEFAULT_BAUDRATE = 115200;
    // Longest wait of one read() for the bytes it asks for.
    static constexpr int READ_TIMEOUT_MS = 1000;
    // The most the link takes in from the system at a time: bytes_waiting() never counts more, and
    // the rest stays unread in the system until this much has been read. A device that floods
    // then costs this much memory, not what it sends (twice that while an event loop runs in the
    // port's thread, as Qt's own read buffer, of this size, fills there).
    static constexpr qint64 READ_BUFFER_SIZE = 64 * 1024;

    SerialManager();
    ~SerialManager();
    SerialManager(const SerialManager &) = delete;
    SerialManager &operator=(const SerialManager &) = delete;

    // The names of the ports that `port_source` lists now, in its order.
    QStringList get_available_ports() const;
    // The same ports with what the system knows of each.
    QList<PortInfo> get_port_infos() const;
    // The machine's serial ports as the platform enumerates them, in its order.
    static QList<PortInfo> system_ports();
    // Starts listing the system's ports on a worker thread; the next system_ports() call returns
    // that list instead of scanning again, and later calls scan afresh. The scan walks the
    // system's device database, a sizeable part of the program's start-up: main() starts it first
    // thing so that it runs while the application and the window are being built.
    static void prefetch_available_ports();
    // Takes a port name as listed (ttyACM0) or a full device path (/dev/pts/3). Never throws; a
    // failure writes "Connection error: {e}" to `console`.
    bool connect(const QString &port, int baudrate = DEFAULT_BAUDRATE);
    void disconnect();
    bool is_connected() const;

    // Byte-level operations on the open port. Each throws SerialError on an I/O failure, and at
    // once, touching no port, when the link is closed. read() returns what it has at once when
    // the read buffer is full, as nothing more comes in until it is read.
    void write(const QByteArray &data);
    qint64 bytes_waiting();
    QByteArray read(qint64 count);
    void flush();
    // Blocks until received bytes are waiting or `timeout_ms` has passed (0: one look); whether
    // bytes are waiting. The clients wait on this rather than sleeping between looks.
    bool wait_readable(int timeout_ms);

    // Name of the open port, or none.
    std::optional<QString> port;
    // The open port, or null.
    QSerialPort *connection = nullptr;
    // Receives the link's console lines; an empty sink drops them.
    ConsoleSink console = console_line;
    // Where get_available_ports() looks; the system's enumeration unless a caller replaces it.
    PortSource port_source = &SerialManager::system_ports;
    // Why the last connect() failed, as the access layer said it, and the cause behind it; both
    // empty after a success. The window and zelvo-cli tell the user from the cause what to do.
    QString connect_error;
    std::optional<OpenFailure> connect_failure;

private:
    QSerialPort &open_port(const char *operation);
    // Throws on a hung-up port.
    void check_link(QSerialPort &serial);
    // Moves received bytes into received_, up to READ_BUFFER_SIZE; throws on a link failure.
    void take_in(QSerialPort &serial);
    QByteArray take_received(qint64 count);

    // Received and taken from the system, not yet read: bytes_waiting() counts these. Read
    // straight from the handle rather than through Qt's buffer, which takes a poll and a signal
    // per look; what Qt's notifier takes in while an event loop runs is moved here first.
    QByteArray received_;
};
