#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

// A ser2net of its owner's own in front of serial device paths (simulated stations'
// pseudo-terminals): `ser2net -n -c CONFIG` with ser2net 4's YAML, for each device one raw `tcp`
// accepter and one `telnet(rfc2217)` accepter on free ports of 127.0.0.1, no character delay.
// Never the packaged service, never a fixed port: other instances run side by side. The process
// ends with this object, and with the thread that started it should the program die first: keep
// it on the thread that owns it.
class Ser2netServer
{
public:
    // One device's two ways in.
    struct Accepters
    {
        QString device_path;
        quint16 tcp_port = 0;
        quint16 rfc2217_port = 0;
        // tcp://127.0.0.1:PORT and rfc2217://127.0.0.1:PORT.
        QString tcp_url() const;
        QString rfc2217_url() const;
    };

    explicit Ser2netServer(const QStringList &device_paths);
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer &) = delete;
    Ser2netServer &operator=(const Ser2netServer &) = delete;

    // The ser2net program (Debian installs it in /usr/sbin, which a user's PATH may lack), or
    // empty when it is not installed.
    static QString program();

    // Starts ser2net and waits until every accepter listens. False, with the reason in error(),
    // when it cannot be started (not installed, or it never listens).
    bool start();
    QString error() const { return error_; }

    // In the order of the device paths; their ports are known once started.
    const QList<Accepters> &accepters() const { return accepters_; }

    // Kills ser2net outright (SIGKILL): its connections end as if its machine had gone away.
    void kill();
    bool running() const;
    // ser2net's process id while it runs (0 otherwise).
    qint64 pid() const { return process_.processId(); }

    // The configuration written for ser2net; for a failure's message.
    QString config() const;

private:
    bool start_once(QString *why);
    bool listening_on_all() const;

    QList<Accepters> accepters_;
    QTemporaryDir dir_;
    QProcess process_;
    QString error_;
};
