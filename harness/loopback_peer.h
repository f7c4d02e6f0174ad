#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <thread>

// A network peer of the test's own on 127.0.0.1, for what ser2net itself never does: it accepts
// one client, sends `opening` (a telnet server's negotiation and confirmations, say), then, when
// `flood` is given, sends it over and over as fast as the system takes it, until the client goes
// or the peer is stopped. It reads whatever the client sends meanwhile, so that the client's own
// writes never stall, and keeps the first RECEIVED_KEPT bytes of it; or, when told not to read,
// reads nothing at all, as a peer that only sends. Runs on a thread of its own.
class LoopbackPeer
{
public:
    static constexpr qsizetype RECEIVED_KEPT = 64 * 1024;

    enum class Reading { All, Nothing };

    explicit LoopbackPeer(const QByteArray &opening, const QByteArray &flood = {}, Reading reading = Reading::All);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    // The port it listens on; 0 when it could not listen.
    quint16 port() const { return port_; }
    // scheme://127.0.0.1:PORT
    QString url(const QString &scheme) const;
    // Bytes of the flood sent so far, the opening not counted.
    qint64 flooded() const { return flooded_; }
    QByteArray received() const;
    // Closes the connection (and the listener) and ends the thread; harmless twice.
    void stop();

private:
    void serve(int listener, const QByteArray &opening, const QByteArray &flood, Reading reading);

    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> flooded_{0};
    mutable std::mutex mutex_;
    QByteArray received_;
    std::thread thread_;
};
