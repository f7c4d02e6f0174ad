#include "network_port.h"

#include "telnet_session.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

// Slice of one blocking wait while handing written bytes to the system; the write has no time
// limit, the slice only lets the loop look at the connection between waits.
constexpr int WRITE_WAIT_SLICE_MS = 100;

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
std::vector<QHostAddress> resolve(const QString &host, quint16 port, int timeout_ms)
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

    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->done_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return lookup->done; }))
        throw NetworkError(NetworkFailure::Timeout, host, port);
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
    } catch (const NetworkError &) {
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
    const std::vector<QHostAddress> addresses =
        numeric.isNull() ? resolve(url.host, url.port, CONNECT_TIMEOUT_MS) : std::vector<QHostAddress>{numeric};

    // Every address the name has, in the resolver's order, within the one time limit: a name
    // with an IPv6 and an IPv4 address often listens on one of them only.
    NetworkError last(NetworkFailure::Timeout, url.host, url.port);
    for (const QHostAddress &address : addresses) {
        const qint64 remaining = CONNECT_TIMEOUT_MS - clock.elapsed();
        if (remaining <= 0)
            throw NetworkError(NetworkFailure::Timeout, url.host, url.port);
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(address, url.port);
        if (socket->waitForConnected(static_cast<int>(remaining))) {
            // Commands are a few bytes each and wait for an answer: no Nagle delay.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket_ = std::move(socket);
            return;
        }
        switch (socket->error()) {
        case QAbstractSocket::ConnectionRefusedError:
            last = NetworkError(NetworkFailure::Refused, url.host, url.port, socket->errorString());
            break;
        case QAbstractSocket::SocketTimeoutError:
            throw NetworkError(NetworkFailure::Timeout, url.host, url.port);
        default:
            last = NetworkError(NetworkFailure::Unreachable, url.host, url.port, socket->errorString());
            break;
        }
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
        const qint64 remaining = CONFIRM_TIMEOUT_MS - clock.elapsed();
        if (remaining <= 0)
            break; // unconfirmed: the server's settings stand
        pump(static_cast<int>(remaining));
    }
    if (failure_)
        throw_failure();
}

void NetworkPort::close()
{
    if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) {
        // Written bytes are handed to the system already (write returns once they are), so this ends at once.
        socket_->disconnectFromHost();
        if (socket_->state() != QAbstractSocket::UnconnectedState)
            socket_->waitForDisconnected(WRITE_WAIT_SLICE_MS);
    }
    reset();
}

void NetworkPort::reset()
{
    socket_.reset();
    telnet_.reset();
    notice_ = Ser2netNotice();
    data_.clear();
    outgoing_.clear();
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

void NetworkPort::pump(int timeout_ms)
{
    if (failure_ || !socket_)
        return;
    // Without an event loop the socket reads only inside its waitFor calls; a zero wait is a look.
    // Each read is taken out at once: a wait that meets a reset connection closes the socket and
    // drops what it still buffers, which may be ser2net's notice.
    if (socket_->waitForReadyRead(timeout_ms)) {
        do {
            take_in(socket_->readAll());
        } while (!failure_ && socket_->waitForReadyRead(0));
    }
    if (!failure_ && socket_->state() != QAbstractSocket::ConnectedState)
        on_connection_end();
}

void NetworkPort::take_in(const QByteArray &raw)
{
    if (raw.isEmpty())
        return;
    const QByteArray data = telnet_ ? telnet_->receive(raw) : raw;
    data_.append(notice_.take(data));
    fail_on_notice();
    if (!telnet_)
        return;
    if (!telnet_->error().isEmpty())
        fail(NetworkFailure::Lost, telnet_->error());
    // Answers to the server's negotiation go out at once, without waiting for the next write;
    // queued behind anything still going out, so no telnet sequence is cut into.
    const QByteArray answers = telnet_->take_output();
    if (!answers.isEmpty() && !failure_ && socket_->state() == QAbstractSocket::ConnectedState)
        send_raw(answers);
}

void NetworkPort::on_connection_end()
{
    // What arrived before the end may hold ser2net's notice, which names the end better.
    if (socket_->isOpen())
        take_in(socket_->readAll());
    data_.append(notice_.finish());
    fail_on_notice();
    fail(NetworkFailure::Lost, socket_->errorString());
}

void NetworkPort::send_raw(const QByteArray &bytes)
{
    if (bytes.isEmpty() || failure_)
        return;
    outgoing_.append(bytes);
    // Answers taken in while this loop waits join the queue; the running loop sends them.
    if (sending_)
        return;
    sending_ = true;
    send_outgoing();
    sending_ = false;
}

// Written on the descriptor, not through the socket: a socket whose write meets a connection the
// peer has reset closes itself and drops what it has received unread, and ser2net resets a
// connection it turns away with its notice still unread by us. The system keeps those bytes, so
// after a failed write they are read before the end is reported.
void NetworkPort::send_outgoing()
{
    const int descriptor = static_cast<int>(socket_->socketDescriptor());
    while (!failure_ && !outgoing_.isEmpty()) {
        const ssize_t sent = ::send(descriptor, outgoing_.constData(), static_cast<size_t>(outgoing_.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            outgoing_.remove(0, static_cast<qsizetype>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The system's buffer is full: wait for room, taking in what arrives meanwhile, so
            // a peer that waits for us to read never holds the write up.
            pollfd watched{descriptor, POLLOUT | POLLIN, 0};
            if (::poll(&watched, 1, WRITE_WAIT_SLICE_MS) > 0 && (watched.revents & POLLIN))
                take_pending();
            continue;
        }
        take_pending();
        if (!failure_)
            on_connection_end();
    }
    if (failure_)
        outgoing_.clear();
}

void NetworkPort::take_pending()
{
    while (!failure_ && socket_->state() == QAbstractSocket::ConnectedState && socket_->waitForReadyRead(0))
        take_in(socket_->readAll());
    if (!failure_ && socket_->state() != QAbstractSocket::ConnectedState)
        on_connection_end();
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
        if (data_.size() >= count || failure_ || clock.elapsed() >= READ_TIMEOUT_MS) {
            if (data_.isEmpty() && failure_)
                throw_failure();
            const QByteArray taken = data_.left(count);
            data_.remove(0, taken.size());
            return taken;
        }
        pump(static_cast<int>(READ_TIMEOUT_MS - clock.elapsed()));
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
        if (remaining <= 0)
            return false;
        pump(static_cast<int>(remaining));
    }
}
