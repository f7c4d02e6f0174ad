/*
 * Fills a loopback listener's queue with a connection of its own, and finds an unused port by
 * listening briefly.
 */
#include "silent_listener.h"

namespace {

constexpr int FILL_WAIT_MS = 2000;

} // namespace

SilentListener::SilentListener()
{
    // Set before listen(), which passes the backlog to the system.
    listener_.setListenBacklogSize(0);
    if (!listener_.listen(QHostAddress::LocalHost, 0))
        return;
    filler_.connectToHost(QHostAddress::LocalHost, listener_.serverPort());
    ready_ = filler_.waitForConnected(FILL_WAIT_MS);
}

QString SilentListener::url(const QString &scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port());
}

quint16 closed_port()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
