/*
 * Plays a scripted TCP server for a single client on a thread of its own. The constructor listens
 * before it starts the thread, so the port is known and connectable once it returns. The thread
 * accepts the client, sends the opening once and then repeats the flood, taking in the client's
 * bytes between sends if it is to read. Each wait is a short poll, after which the stop flag is
 * looked at again; the flag and the flood's count are atomic, and the received bytes are under the
 * mutex.
 */
#include "loopback_peer.h"

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Longest wait of the peer's thread before it looks at the stop again.
constexpr int SLICE_MS = 20;

// Sends what the system takes now of `bytes` from `at`; false once the client is gone.
bool send_some(int client, const QByteArray &bytes, qsizetype &at)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test's process. MSG_DONTWAIT keeps a full send buffer from holding the thread
    // past a stop.
    const ssize_t sent =
        ::send(client, bytes.constData() + at, static_cast<size_t>(bytes.size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0)
        at += sent;
    // A full buffer or an interrupted call leaves `at` alone and counts as a client still there,
    // so the same bytes are tried again.
    return sent >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

} // namespace

LoopbackPeer::LoopbackPeer(const QByteArray &opening, const QByteArray &flood, Reading reading)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one and getsockname() tells which.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return;
    }
    port_ = ntohs(address.sin_port);
    // The byte arrays are captured by value, as the constructor's references may not outlive it.
    thread_ = std::thread([this, listener, opening, flood, reading] { serve(listener, opening, flood, reading); });
}

LoopbackPeer::~LoopbackPeer()
{
    stop();
}

QString LoopbackPeer::url(const QString &scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port_);
}

QByteArray LoopbackPeer::received() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void LoopbackPeer::stop()
{
    stop_ = true;
    // Not joinable when listening failed or an earlier call has joined it, so there is nothing to
    // wait for.
    if (thread_.joinable())
        thread_.join();
}

void LoopbackPeer::serve(int listener, const QByteArray &opening, const QByteArray &flood, Reading reading)
{
    int client = -1;
    while (client < 0 && !stop_) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, SLICE_MS) > 0)
            client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ::close(listener);
    qsizetype at = 0;
    bool opened = opening.isEmpty();
    char buffer[4096];
    while (client >= 0 && !stop_) {
        const bool sending = !opened || !flood.isEmpty();
        const bool reads = reading == Reading::All;
        // POLLOUT is asked for only with something left to send: an idle socket is nearly always
        // writable, and poll() would return at once each time.
        pollfd watched{client, static_cast<short>((reads ? POLLIN : 0) | (sending ? POLLOUT : 0)), 0};
        if (::poll(&watched, 1, SLICE_MS) <= 0)
            continue;
        // Without recv() the client's end shows only here; poll() reports these two even when not
        // asked for.
        if (!reads && (watched.revents & (POLLHUP | POLLERR)))
            break;
        if (reads && (watched.revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
            if (n > 0) {
                const std::lock_guard<std::mutex> lock(mutex_);
                // With 65000 bytes kept and 1000 read, 536 are added. Once full, 0 are added, but
                // the reading goes on so that the client can still write.
                received_.append(buffer, qMin<qsizetype>(n, RECEIVED_KEPT - received_.size()));
            }
        }
        if (!(watched.revents & POLLOUT))
            continue;
        const QByteArray &bytes = opened ? flood : opening;
        const qsizetype before = at;
        if (!send_some(client, bytes, at))
            break;
        if (opened)
            flooded_ += at - before;
        // `at` serves both texts, so it goes back to 0 when the opening gives way to the flood and
        // at each new round of the flood.
        if (at == bytes.size()) {
            opened = true;
            at = 0;
        }
    }
    if (client >= 0)
        ::close(client);
}
