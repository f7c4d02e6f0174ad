#include "network_port.h"

#include "system_error.h"
#include "telnet_session.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The longest wait for the socket to close when the port is closed.
constexpr int CLOSE_WAIT_MS = 100;
// ser2net drops what it has read from a client and not yet written to its device when the client's
// end arrives with the bytes (seen for about one close in ten right after a write), so a close that
// follows a write no answer has met first makes sure ser2net has the bytes; the last frame of an
// upload (APPLY) is such a write. Through RFC 2217 ser2net's answer to a question asked after the
// bytes shows that it has read them, and a moment more lets it pass them on. Raw TCP has no such
// question: there the end follows the last byte on the wire by a fixed gap (on a loaded machine no
// close in 300 lost its bytes at a third of it). The peer's acknowledgement is no measure: it may
// be delayed by 40 ms and says nothing of ser2net itself.
constexpr int LINGER_MAX_MS = 1000;
constexpr int LINGER_AFTER_REPLY_MS = 10;
constexpr int LINGER_AFTER_SENT_MS = 30;
constexpr int LINGER_SLICE_MS = 5;
// Telnet answers queued for a peer that has not taken them yet, beyond which nothing more is
// taken in: each request of the server's gets an answer, so a peer that negotiates without end
// and reads nothing would otherwise grow the queue without end. TCP then holds it back, as it
// holds back a flood of data.
constexpr qint64 MAX_QUEUED_ANSWERS = PortLink::READ_BUFFER_SIZE;

bool is_set(const std::atomic<bool> *flag)
{
    return flag && flag->load();
}

SerialError interrupted(const char *what)
{
    return SerialError(QStringLiteral("interrupted while ") + QLatin1String(what));
}

// One name lookup, shared between the caller and the thread that runs it.
struct Lookup
{
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    int status = 0;
    std::vector<sockaddr_storage> addresses;
};

// The resolver has no time limit of its own (an unreachable DNS server holds it for many
// seconds), so it runs on a thread of its own that the caller gives up on when the connect's
// time is up; the thread ends by itself later. It touches nothing but its Lookup.
std::vector<QHostAddress> resolve(const QString &host, quint16 port, int timeout_ms, const std::atomic<bool> *cancelled)
{
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, name = host.toStdString()] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
        std::vector<sockaddr_storage> addresses;
        for (const addrinfo *entry = found; status == 0 && entry; entry = entry->ai_next) {
            if (entry->ai_addrlen > sizeof(sockaddr_storage))
                continue;
            sockaddr_storage address{};
            std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
            addresses.push_back(address);
        }
        if (found)
            ::freeaddrinfo(found);
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->status = status;
        lookup->addresses = std::move(addresses);
        lookup->done = true;
        lookup->done_changed.notify_all();
    }).detach();

    QElapsedTimer clock;
    clock.start();
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->done) {
        if (is_set(cancelled))
            throw interrupted("connecting");
        const qint64 remaining = timeout_ms - clock.elapsed();
        if (remaining <= 0)
            throw NetworkError(NetworkFailure::Timeout, host, port);
        const auto slice = std::chrono::milliseconds(std::min<qint64>(remaining, PortLink::CANCEL_SLICE_MS));
        lookup->done_changed.wait_for(lock, slice, [&] { return lookup->done; });
    }
    if (lookup->status != 0)
        throw NetworkError(NetworkFailure::Unresolved, host, port,
                           QString::fromLocal8Bit(::gai_strerror(lookup->status)));
    std::vector<QHostAddress> addresses;
    for (const sockaddr_storage &address : lookup->addresses) {
        const QHostAddress converted(reinterpret_cast<const sockaddr *>(&address));
        if (std::find(addresses.begin(), addresses.end(), converted) == addresses.end())
            addresses.push_back(converted);
    }
    if (addresses.empty())
        throw NetworkError(NetworkFailure::Unresolved, host, port);
    return addresses;
}

// The system's address for one of the host's addresses.
socklen_t socket_address(const QHostAddress &address, quint16 port, sockaddr_storage &out)
{
    out = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&out);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&in6->sin6_addr, bytes.c, sizeof(bytes.c));
    const QString scope = address.scopeId();
    bool numeric = false;
    in6->sin6_scope_id = scope.toUInt(&numeric);
    if (!numeric && !scope.isEmpty())
        in6->sin6_scope_id = ::if_nametoindex(scope.toLocal8Bit().constData());
    return sizeof(sockaddr_in6);
}

// Connects to one address within `timeout_ms`; the connected descriptor. Made by hand rather
// than by QTcpSocket's waitForConnected, whose one blocking wait would not see a cancel: the
// wait here is cut into slices that look at `cancelled` between them.
int connect_address(const QHostAddress &address, const PortUrl &url, qint64 timeout_ms,
                    const std::atomic<bool> *cancelled)
{
    sockaddr_storage target{};
    const socklen_t length = socket_address(address, url.port, target);
    const int descriptor = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        throw NetworkError(NetworkFailure::Unreachable, url.host, url.port, system_error_text(errno));
    const auto failed = [&](int error) {
        ::close(descriptor);
        if (error == ECONNREFUSED)
            return NetworkError(NetworkFailure::Refused, url.host, url.port, system_error_text(error));
        return NetworkError(NetworkFailure::Unreachable, url.host, url.port, system_error_text(error));
    };
    if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&target), length) == 0)
        return descriptor;
    if (errno != EINPROGRESS)
        throw failed(errno);

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (is_set(cancelled)) {
            ::close(descriptor);
            throw interrupted("connecting");
        }
        const qint64 remaining = timeout_ms - clock.elapsed();
        if (remaining <= 0) {
            ::close(descriptor);
            throw NetworkError(NetworkFailure::Timeout, url.host, url.port);
        }
        pollfd writable{descriptor, POLLOUT, 0};
        const int ready =
            ::poll(&writable, 1, static_cast<int>(std::min<qint64>(remaining, PortLink::CANCEL_SLICE_MS)));
        if (ready < 0 && errno != EINTR)
            throw failed(errno);
        if (ready <= 0)
            continue;
        int error = 0;
        socklen_t size = sizeof(error);
        if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
            error = errno;
        if (error != 0)
            throw failed(error);
        return descriptor;
    }
}

} // namespace

NetworkPort::NetworkPort() = default;

NetworkPort::~NetworkPort()
{
    close();
}

void NetworkPort::open(const PortUrl &url)
{
    close();
    url_ = url;
    try {
        connect_socket(url);
        if (url.scheme == PortUrl::Scheme::Rfc2217)
            negotiate();
    } catch (const SerialError &) {
        reset();
        throw;
    }
    open_ = true;
}

void NetworkPort::connect_socket(const PortUrl &url)
{
    QElapsedTimer clock;
    clock.start();
    const QHostAddress numeric(url.host);
    const std::vector<QHostAddress> addresses = numeric.isNull()
                                                    ? resolve(url.host, url.port, CONNECT_TIMEOUT_MS, cancelled)
                                                    : std::vector<QHostAddress>{numeric};

    // Every address the name has, in the resolver's order, within the one time limit: a name
    // with an IPv6 and an IPv4 address often listens on one of them only.
    NetworkError last(NetworkFailure::Timeout, url.host, url.port);
    for (const QHostAddress &address : addresses) {
        const qint64 remaining = CONNECT_TIMEOUT_MS - clock.elapsed();
        if (remaining <= 0)
            throw NetworkError(NetworkFailure::Timeout, url.host, url.port);
        int descriptor = -1;
        try {
            descriptor = connect_address(address, url, remaining, cancelled);
        } catch (const NetworkError &error) {
            if (error.failure() == NetworkFailure::Timeout)
                throw;
            last = error;
            continue;
        }
        auto socket = std::make_unique<QTcpSocket>();
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(descriptor);
            last = NetworkError(NetworkFailure::Unreachable, url.host, url.port, socket->errorString());
            continue;
        }
        // Commands are a few bytes each and wait for an answer: no Nagle delay.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The socket's own buffer is bounded as the port's is, so that a peer that sends faster
        // than the caller reads is held back by TCP instead of filling the memory.
        socket->setReadBufferSize(READ_BUFFER_SIZE);
        socket_ = std::move(socket);
        return;
    }
    throw last;
}

void NetworkPort::negotiate()
{
    telnet_ = std::make_unique<TelnetSession>();
    telnet_->start();
    send_raw(telnet_->take_output());

    QElapsedTimer clock;
    clock.start();
    while (!failure_ && !telnet_->ready() && telnet_->error().isEmpty()) {
        if (is_cancelled())
            throw interrupted("negotiating");
        const qint64 remaining = CONFIRM_TIMEOUT_MS - clock.elapsed();
        if (remaining <= 0)
            break; // unconfirmed: the server's settings stand
        pump(static_cast<int>(std::min<qint64>(remaining, CANCEL_SLICE_MS)));
    }
    if (failure_)
        throw_failure();
}

void NetworkPort::close()
{
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState && written_unanswered_ && !failure_)
        linger();
    if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) {
        // Written bytes are handed to the system already (write returns once they are), so this ends at once.
        socket_->disconnectFromHost();
        if (socket_->state() != QAbstractSocket::UnconnectedState)
            socket_->waitForDisconnected(CLOSE_WAIT_MS);
    }
    reset();
}

void NetworkPort::linger()
{
    QElapsedTimer clock;
    clock.start();
    if (telnet_ && telnet_->com_port()) {
        const int replies = telnet_->baud_replies();
        telnet_->ask_baud_rate();
        // Its answer is waited for below, for a bounded time: so is the question's going out.
        send_raw(telnet_->take_output(), Send::AsTaken);
        while (!failure_ && telnet_->baud_replies() == replies && clock.elapsed() < LINGER_MAX_MS)
            pump(LINGER_SLICE_MS);
        if (!failure_ && telnet_->baud_replies() > replies) {
            QThread::msleep(LINGER_AFTER_REPLY_MS);
            return;
        }
    }
    const int descriptor = static_cast<int>(socket_->socketDescriptor());
    int unsent = 0;
    while (descriptor >= 0 && ::ioctl(descriptor, SIOCOUTQNSD, &unsent) == 0 && unsent > 0
           && clock.elapsed() < LINGER_MAX_MS)
        QThread::msleep(LINGER_SLICE_MS);
    QThread::msleep(LINGER_AFTER_SENT_MS);
}

void NetworkPort::reset()
{
    socket_.reset();
    telnet_.reset();
    notice_ = Ser2netNotice();
    held_by_notice_ = 0;
    data_.clear();
    written_unanswered_ = false;
    clear_outgoing();
    sending_ = false;
    failure_.reset();
    open_ = false;
}

SerialError NetworkPort::closed_error(const char *operation) const
{
    return SerialError(QStringLiteral("Not connected: cannot ") + QLatin1String(operation));
}

void NetworkPort::throw_failure() const
{
    throw *failure_;
}

void NetworkPort::fail(NetworkFailure failure, const QString &detail)
{
    if (!failure_)
        failure_.emplace(failure, url_.host, url_.port, detail);
}

void NetworkPort::fail_on_notice()
{
    if (notice_.kind() == Ser2netNotice::Kind::PortInUse)
        fail(NetworkFailure::PortInUse, notice_.text());
    else if (notice_.kind() == Ser2netNotice::Kind::DeviceOpenFailure)
        fail(NetworkFailure::DeviceOpenFailure, notice_.text());
}

qint64 NetworkPort::room() const
{
    if (answers_queued_ >= MAX_QUEUED_ANSWERS)
        return 0;
    return READ_BUFFER_SIZE - data_.size() - held_by_notice_;
}

void NetworkPort::pump(int timeout_ms)
{
    if (failure_ || !socket_)
        return;
    // Answers still queued go first, as far as the peer takes them now.
    if (!outgoing_.isEmpty() && !sending_) {
        sending_ = true;
        send_outgoing(Send::AsTaken);
        sending_ = false;
        if (failure_)
            return;
    }
    // Full: nothing more is taken in until the caller reads, so a wait is only a pause.
    if (room() <= 0) {
        if (timeout_ms > 0)
            QThread::msleep(static_cast<unsigned long>(timeout_ms));
        return;
    }
    // Without an event loop the socket reads only inside its waitFor calls; a zero wait is a look.
    // Each read is taken out at once: a wait that meets a reset connection closes the socket and
    // drops what it still buffers, which may be ser2net's notice. Only as much as there is room
    // for is taken, at most one buffer's worth per call and with a look at the cancel between
    // reads, so that a flooding peer (telnet noise included) never holds the caller here; and the
    // socket is waited on only once its own buffer is empty, since a full one would make the wait
    // spin.
    qint64 taken = 0;
    while (!failure_ && room() > 0 && taken < READ_BUFFER_SIZE) {
        if (socket_->bytesAvailable() <= 0 && !socket_->waitForReadyRead(taken > 0 ? 0 : timeout_ms))
            break;
        const QByteArray raw = socket_->read(room());
        if (raw.isEmpty())
            break;
        taken += raw.size();
        take_in(raw);
        if (is_cancelled())
            break;
    }
    // The end shows once what came before it has been taken in.
    if (!failure_ && socket_->state() != QAbstractSocket::ConnectedState
        && (!socket_->isOpen() || socket_->bytesAvailable() <= 0))
        on_connection_end();
}

void NetworkPort::take_in(const QByteArray &raw)
{
    if (raw.isEmpty())
        return;
    // Telnet's decoding never makes more device bytes than it was given, and what the notice
    // filter holds back counts against the room until it lets it go.
    const QByteArray data = telnet_ ? telnet_->receive(raw) : raw;
    const QByteArray passed = notice_.take(data);
    held_by_notice_ = std::max<qint64>(0, held_by_notice_ + data.size() - passed.size());
    if (!passed.isEmpty()) {
        data_.append(passed);
        written_unanswered_ = false;
    }
    fail_on_notice();
    if (!telnet_)
        return;
    if (!telnet_->error().isEmpty())
        fail(NetworkFailure::Lost, telnet_->error());
    if (!telnet_->mismatch().isEmpty())
        fail(NetworkFailure::LineSettings, telnet_->mismatch());
    // Answers to the server's negotiation go out at once, without waiting for the next write;
    // queued behind anything still going out, so no telnet sequence is cut into. A peer that does
    // not read them holds up no read: what it does not take waits in the queue.
    const QByteArray answers = telnet_->take_output();
    if (!answers.isEmpty() && !failure_ && socket_->state() == QAbstractSocket::ConnectedState) {
        answers_queued_ += answers.size();
        send_raw(answers, Send::AsTaken);
    }
}

void NetworkPort::on_connection_end()
{
    // What arrived before the end may hold ser2net's notice, which names the end better. Bytes that
    // find no room go with the connection, as bytes beyond a full serial buffer do.
    if (socket_->isOpen() && room() > 0)
        take_in(socket_->read(room()));
    data_.append(notice_.finish());
    held_by_notice_ = 0;
    fail_on_notice();
    fail(NetworkFailure::Lost, socket_->errorString());
}

void NetworkPort::send_raw(const QByteArray &bytes, Send send)
{
    if (bytes.isEmpty() || failure_)
        return;
    outgoing_.append(bytes);
    // Answers taken in while this loop waits join the queue; the running loop sends them.
    if (sending_)
        return;
    sending_ = true;
    send_outgoing(send);
    sending_ = false;
}

// Written on the descriptor, not through the socket: a socket whose write meets a connection the
// peer has reset closes itself and drops what it has received unread, and ser2net resets a
// connection it turns away with its notice still unread by us. The system keeps those bytes, so
// after a failed write they are read before the end is reported.
void NetworkPort::send_outgoing(Send send)
{
    const int descriptor = static_cast<int>(socket_->socketDescriptor());
    while (!failure_ && outgoing_sent_ < outgoing_.size()) {
        const ssize_t sent =
            ::send(descriptor, outgoing_.constData() + outgoing_sent_,
                   static_cast<size_t>(outgoing_.size() - outgoing_sent_), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            outgoing_sent_ += static_cast<qsizetype>(sent);
            // A system that takes a little at a time may never say it is full: the cancel is
            // looked at after every piece too, not only while waiting for room.
            if (is_cancelled())
                break;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (send == Send::AsTaken)
                break;
            // The system's buffer is full: wait for room, taking in what arrives meanwhile (as
            // long as there is room for it), so a peer that waits for us to read never holds the
            // write up.
            const bool taking = room() > 0;
            pollfd watched{descriptor, static_cast<short>(POLLOUT | (taking ? POLLIN : 0)), 0};
            if (::poll(&watched, 1, CANCEL_SLICE_MS) > 0 && (watched.revents & POLLIN))
                pump(0);
            // A cancelled write gives up what has not gone out; write() says why.
            if (is_cancelled())
                break;
            continue;
        }
        pump(0);
        if (!failure_)
            on_connection_end();
    }
    if (failure_ || outgoing_sent_ == outgoing_.size())
        clear_outgoing();
}

void NetworkPort::clear_outgoing()
{
    outgoing_.clear();
    outgoing_sent_ = 0;
    answers_queued_ = 0;
}

void NetworkPort::write(const QByteArray &data)
{
    if (!open_)
        throw closed_error("write");
    pump(0);
    if (failure_)
        throw_failure();
    if (telnet_) {
        telnet_->send(data);
        send_raw(telnet_->take_output());
    } else {
        send_raw(data);
    }
    if (failure_)
        throw_failure();
    written_unanswered_ = true;
    // Only a cancelled send leaves bytes behind.
    if (!outgoing_.isEmpty()) {
        clear_outgoing();
        throw interrupted("writing");
    }
}

qint64 NetworkPort::bytes_waiting()
{
    if (!open_)
        throw closed_error("count waiting bytes");
    pump(0);
    if (data_.isEmpty() && failure_)
        throw_failure();
    return data_.size();
}

QByteArray NetworkPort::read(qint64 count)
{
    if (!open_)
        throw closed_error("read");
    if (count <= 0)
        return {};
    QElapsedTimer clock;
    clock.start();
    pump(0);
    for (;;) {
        // A cancel ends the wait as its time-out would, with what has come; so does a full buffer,
        // which takes nothing more in until it is read.
        if (data_.size() >= count || room() <= 0 || failure_ || clock.elapsed() >= READ_TIMEOUT_MS || is_cancelled()) {
            if (data_.isEmpty() && failure_)
                throw_failure();
            const QByteArray taken = data_.left(count);
            data_.remove(0, taken.size());
            return taken;
        }
        pump(static_cast<int>(std::min<qint64>(READ_TIMEOUT_MS - clock.elapsed(), CANCEL_SLICE_MS)));
    }
}

void NetworkPort::flush()
{
    if (!open_)
        throw closed_error("flush");
    pump(0);
    if (failure_)
        throw_failure();
}

bool NetworkPort::wait_readable(int timeout_ms)
{
    if (!open_)
        throw closed_error("wait for bytes");
    QElapsedTimer clock;
    clock.start();
    pump(0);
    for (;;) {
        if (!data_.isEmpty())
            return true;
        if (failure_)
            throw_failure();
        const qint64 remaining = timeout_ms - clock.elapsed();
        if (remaining <= 0 || is_cancelled())
            return false;
        pump(static_cast<int>(std::min<qint64>(remaining, CANCEL_SLICE_MS)));
    }
}
