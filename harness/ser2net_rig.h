#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include "ser2net_server.h"

// A ser2net of the test's own in front of one device path (usually a simulated device's
// pseudo-terminal): one raw `tcp` accepter and one `telnet(rfc2217)` accepter on free ports of
// 127.0.0.1, no character delay, as Ser2netServer starts it. Never the packaged service, never a
// fixed port: suites run side by side. The process ends with the rig, and with the thread that
// started it should the test die first: keep a rig on the test's own thread.
class Ser2netRig
{
public:
    explicit Ser2netRig(const QString &device_path);
    Ser2netRig(const Ser2netRig &) = delete;
    Ser2netRig &operator=(const Ser2netRig &) = delete;

    // Starts ser2net and waits until both accepters listen. False, with the reason in error(),
    // when it cannot be started (not installed, or it never listens); tests then skip.
    bool start();
    QString error() const { return error_; }

    quint16 tcp_port() const { return server_.accepters().constFirst().tcp_port; }
    quint16 rfc2217_port() const { return server_.accepters().constFirst().rfc2217_port; }
    // Both, for a fault on every way to the device (LoopbackFaults).
    QList<quint16> ports() const { return {tcp_port(), rfc2217_port()}; }
    // tcp://127.0.0.1:PORT and rfc2217://127.0.0.1:PORT.
    QString tcp_url() const { return server_.accepters().constFirst().tcp_url(); }
    QString rfc2217_url() const { return server_.accepters().constFirst().rfc2217_url(); }

    // Kills ser2net outright (SIGKILL): its connections end as if its machine had gone away.
    void kill() { server_.kill(); }
    bool running() const { return server_.running(); }
    // ser2net's process id while it runs (0 otherwise): a device's thread, which may not touch
    // the rig, kills it with this.
    qint64 pid() const { return server_.pid(); }

    // The configuration written for ser2net; for a failure's message.
    QString config() const { return server_.config(); }

private:
    Ser2netServer server_;
    QString error_;
};
