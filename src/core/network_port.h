#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "network_error.h"
#include "port_link.h"
#include "port_url.h"
#include "ser2net_notice.h"

class QTcpSocket;
class TelnetSession;

// A device port on another machine, served by ser2net: raw TCP (tcp://) or telnet with COM port
// control (rfc2217://). It offers the byte operations of the serial link, with the same
// contracts, and is used the same way: blocking calls from one thread, no event loop. Create,
// open, use and destroy it in one thread (the socket belongs to the thread that opened it).
//
// Failures are NetworkErrors, which are SerialErrors: open() throws the connect's (refused, no
// connection in time, a name that does not resolve, ser2net's notices, RFC 2217 line settings
// other than asked for), the byte operations throw a connection's end. ser2net tells a client it
// turns away in a line of text and closes; that line never reaches the caller as data. Over
// RFC 2217 it comes during open(); over raw TCP it comes, like any byte, some time after the
// connect, so the first operation that meets it throws (a write then sends nothing).
//
// Beneath SerialManager, which opens one for a port URL. Every wait ends within CANCEL_SLICE_MS
// of a cancel: the connect, the RFC 2217 confirmation and a write the network does not take with
// a SerialError, a read or a readiness wait as its time-out would. As on the serial link, at most
// READ_BUFFER_SIZE received bytes are kept unread; the rest waits in the system, and a peer that
// floods is held back by TCP.
class NetworkPort : public PortLink
{
public:
    // The longest wait for a connection, name resolution included.
    static constexpr int CONNECT_TIMEOUT_MS = 5000;
    // RFC 2217: the longest wait for the server to confirm the baud rate and framing. Without a
    // confirmation in that time the port is used as the server has it.
    static constexpr int CONFIRM_TIMEOUT_MS = 2000;
    // Longest wait of one read() for the bytes it asks for, as on the serial link.

    NetworkPort();
    ~NetworkPort() override;
    NetworkPort(const NetworkPort &) = delete;
    NetworkPort &operator=(const NetworkPort &) = delete;

    // Connects (and for RFC 2217 negotiates); throws NetworkError and stays closed on failure.
    // An open port is closed first.
    void open(const PortUrl &url);
    // Closes the connection; harmless when closed.
    void close() override;
    // The port's own flag: true from a successful open() to close(), whatever the connection
    // does meanwhile. A dropped connection shows as the next operation's failure.
    bool is_open() const override { return open_; }
    // The URL last opened.
    const PortUrl &url() const { return url_; }

    // The serial link's operations. Each throws SerialError at once on a closed port, and a
    // NetworkError when the connection has ended; bytes received before the end are still
    // counted and read first.
    //
    // Hands all of the bytes to the system, escaped for telnet where needed. No time limit.
    void write(const QByteArray &data) override;
    // Device bytes received and not yet read, at most READ_BUFFER_SIZE. Does not block.
    qint64 bytes_waiting() override;
    // `count` bytes as soon as they are in, or fewer once READ_TIMEOUT_MS has passed.
    QByteArray read(qint64 count) override;
    // Returns once everything written has left this program for the network. It does not wait
    // for the peer to acknowledge: ser2net's own writing to the device is out of sight anyway,
    // and the exchange's answer is what shows that the bytes arrived.
    void flush() override;
    // Waits until device bytes are waiting or `timeout_ms` has passed; whether bytes are waiting.
    bool wait_readable(int timeout_ms) override;

    // RFC 2217 only (null for raw TCP): what the negotiation reached.
    const TelnetSession *telnet() const { return telnet_.get(); }

private:
    void connect_socket(const PortUrl &url);
    void negotiate();
    void reset();
    SerialError closed_error(const char *operation) const;
    // Takes in what the socket has, up to READ_BUFFER_SIZE in all, waiting up to `timeout_ms` for
    // the first bytes (0: a look); with no room left it only pauses for `timeout_ms`.
    void pump(int timeout_ms);
    void take_in(const QByteArray &raw);
    // How many more bytes may be taken in before the caller reads some.
    qint64 room() const;
    // Whether a send waits for the system to take the whole queue.
    enum class Send { Whole, AsTaken };
    // Queues bytes and, with Send::Whole, returns once the system has taken the whole queue (or
    // the connection has ended), taking in what arrives meanwhile; with Send::AsTaken it hands
    // over what the system takes now and keeps the rest queued for the next send or pump.
    void send_raw(const QByteArray &bytes, Send send = Send::Whole);
    void send_outgoing(Send send);
    void fail(NetworkFailure failure, const QString &detail);
    void fail_on_notice();
    // The connection has ended: decides what the failure was.
    void on_connection_end();
    // Before closing after a write no answer followed: waits for ser2net to have the bytes.
    void linger();
    [[noreturn]] void throw_failure() const;
    void clear_outgoing();

    std::unique_ptr<QTcpSocket> socket_;
    std::unique_ptr<TelnetSession> telnet_;
    Ser2netNotice notice_;
    // Bytes the notice filter holds back: taken in, not yet in data_.
    qint64 held_by_notice_ = 0;
    // Device bytes received and not yet read, never more than READ_BUFFER_SIZE.
    QByteArray data_;
    // Bytes for the peer: the device's, and telnet's answers to the server's negotiation; those
    // before outgoing_sent_ have gone out. Taken by that offset, so that a large write that the
    // system takes a little at a time is not moved up at every piece.
    QByteArray outgoing_;
    qsizetype outgoing_sent_ = 0;
    // Bytes of telnet answers put in outgoing_ since it was last empty.
    qint64 answers_queued_ = 0;
    bool sending_ = false;
    std::optional<NetworkError> failure_;
    PortUrl url_;
    bool open_ = false;
    // A write went out and no device byte has arrived since.
    bool written_unanswered_ = false;
};
