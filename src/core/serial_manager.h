#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "console.h"
#include "network_error.h"
#include "open_failure.h"
#include "port_info.h"
#include "port_link.h"
#include "serial_error.h"

class PortLink;
class QSerialPort;

// The program's only door to the device. Opens one port at a time, a serial port or a port on
// another machine (tcp://HOST:PORT, rfc2217://HOST:PORT); the protocol clients use the
// byte-level operations below and never open or close the port themselves, nor know which kind
// it is.
class SerialManager
{
public:
    static constexpr int DEFAULT_BAUDRATE = 115200;
    // Longest wait of one read() for the bytes it asks for.
    static constexpr int READ_TIMEOUT_MS = PortLink::READ_TIMEOUT_MS;
    // The most the link takes in from the system at a time: bytes_waiting() never counts more, and
    // the rest stays unread in the system until this much has been read. A device that floods
    // then costs this much memory, not what it sends (twice that while an event loop runs in the
    // port's thread, as Qt's own read buffer, of this size, fills there).
    static constexpr qint64 READ_BUFFER_SIZE = PortLink::READ_BUFFER_SIZE;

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
    // Takes a port name as listed (ttyACM0), a full device path (/dev/pts/3) or a port URL (a
    // text with "://", which is never opened as a serial port). Never throws; a failure writes
    // "Connection error: {e}" to `console`.
    bool connect(const QString &port, int baudrate = DEFAULT_BAUDRATE);
    void disconnect();
    bool is_connected() const;
    // Ends the link's own waits (a connect, an RFC 2217 confirmation, a write the line does not
    // take) soon, from any thread or a signal handler; the link stays cancelled from then on.
    void cancel();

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
    // The open serial port, or null (also while a port URL is open).
    QSerialPort *connection = nullptr;
    // Receives the link's console lines; an empty sink drops them.
    ConsoleSink console = console_line;
    // Where get_available_ports() looks; the system's enumeration unless a caller replaces it.
    PortSource port_source = &SerialManager::system_ports;
    // Why the last connect() failed, as the access layer said it, and the cause behind it; both
    // empty after a success. The window and zelvo-cli tell the user from the cause what to do.
    QString connect_error;
    std::optional<OpenFailure> connect_failure;
    // For a port URL: why the connection failed or, once open, ended, as the network decided it
    // (refused, unresolved, timed out, ser2net's notices, lost); none otherwise. Set by connect()
    // and by the first byte operation that meets the end, which throws it too; cleared by the next
    // connect(). A caller that was handed only a false (an upload) asks here what happened.
    std::optional<NetworkError> network_failure;

private:
    PortLink &open_link(const char *operation);
    // Runs one byte operation on the open link, keeping the network's failure it throws.
    template<typename Operation>
    auto on_link(const char *name, Operation operation) -> decltype(operation(std::declval<PortLink &>()));
    bool fail_connect(const QString &error, OpenFailure cause);

    std::unique_ptr<PortLink> link_;
    std::atomic<bool> cancelled_{false};
};
