#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// A ser2net of the test's own in front of a device path (usually a simulated device's
// pseudo-terminal): `ser2net -n -c CONFIG` with ser2net 4's YAML, one raw `tcp` accepter and one
// `telnet(rfc2217)` accepter on free ports of 127.0.0.1, no character delay. Never the packaged
// service, never a fixed port: suites run side by side. The process ends with the rig, and with
// the thread that started it should the test die first: keep a rig on the test's own thread.
class Ser2netRig
{
public:
    explicit Ser2netRig(const QString &device_path);
    ~Ser2netRig();
    Ser2netRig(const Ser2netRig &) = delete;
    Ser2netRig &operator=(const Ser2netRig &) = delete;

    // Starts ser2net and waits until both accepters listen. False, with the reason in error(),
    // when it cannot be started (not installed, or it never listens); tests then skip.
    bool start();
    QString error() const { return error_; }

    quint16 tcp_port() const { return tcp_port_; }
    quint16 rfc2217_port() const { return rfc2217_port_; }
    // Both, for a fault on every way to the device (LoopbackFaults).
    QList<quint16> ports() const { return {tcp_port_, rfc2217_port_}; }
    // tcp://127.0.0.1:PORT and rfc2217://127.0.0.1:PORT.
    QString tcp_url() const;
    QString rfc2217_url() const;

    // Kills ser2net outright (SIGKILL): its connections end as if its machine had gone away.
    void kill();
    bool running() const;
    // ser2net's process id while it runs (0 otherwise): a device's thread, which may not touch
    // the rig, kills it with this.
    qint64 pid() const { return process_.processId(); }

    // The configuration written for ser2net; for a failure's message.
    QString config() const;

private:
    bool start_once(QString *why);
    bool listening_on_both() const;

    QString device_path_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 tcp_port_ = 0;
    quint16 rfc2217_port_ = 0;
    QString error_;
};
