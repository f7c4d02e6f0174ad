#include "ser2net_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// ser2net reports a port it cannot bind nowhere but in its log and keeps running without it,
// so the server looks for its listening sockets; this long at most.
constexpr int LISTEN_WAIT_MS = 5000;
constexpr int LISTEN_POLL_MS = 10;
// A port picked free can be taken by another program before ser2net binds it: try afresh.
constexpr int START_ATTEMPTS = 5;
// The state of a listening socket in /proc/net/tcp.
constexpr char TCP_LISTEN[] = "0A";

// `count` different ports of 127.0.0.1 that nothing is bound to now; fewer when the system has
// none to give. Each probe is held until all are picked, so that none is handed out twice.
QList<quint16> free_ports(int count)
{
    QList<quint16> ports;
    QList<int> probes;
    for (int i = 0; i < count; ++i) {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0)
            break;
        probes.append(probe);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
            || ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            break;
        ports.append(ntohs(address.sin_port));
    }
    for (const int probe : probes)
        ::close(probe);
    return ports;
}

// The inodes of the sockets the process holds.
QSet<QString> socket_inodes(qint64 pid)
{
    QSet<QString> inodes;
    const QString fd_dir = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList fds = QDir(fd_dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    for (const QString &fd : fds) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fd_dir + QLatin1Char('/') + fd);
        const ssize_t n = ::readlink(path.constData(), target, sizeof(target) - 1);
        const QByteArray link(target, n > 0 ? int(n) : 0); // "socket:[123]"
        if (link.startsWith("socket:[") && link.endsWith(']'))
            inodes.insert(QString::fromLatin1(link.mid(8).chopped(1)));
    }
    return inodes;
}

// The local ports on which the sockets with these inodes listen.
QSet<quint16> listening_ports(const QSet<QString> &inodes)
{
    QSet<quint16> ports;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        while (!file.atEnd()) {
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(QLatin1Char(' '));
            if (fields.size() < 10 || fields.at(3) != QLatin1String(TCP_LISTEN) || !inodes.contains(fields.at(9)))
                continue;
            const QString local = fields.at(1);
            ports.insert(static_cast<quint16>(local.mid(local.lastIndexOf(QLatin1Char(':')) + 1).toUInt(nullptr, 16)));
        }
    }
    return ports;
}

} // namespace

QString Ser2netServer::Accepters::tcp_url() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(tcp_port);
}

QString Ser2netServer::Accepters::rfc2217_url() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(rfc2217_port);
}

Ser2netServer::Ser2netServer(const QStringList &device_paths)
{
    for (const QString &path : device_paths)
        accepters_.append(Accepters{path, 0, 0});
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A program that crashes or is killed runs no destructor: ser2net would stay, listening, for
    // good. It goes with the thread that started it instead.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

Ser2netServer::~Ser2netServer()
{
    kill();
}

QString Ser2netServer::program()
{
    const QString name = QStringLiteral("ser2net");
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty()
               ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")})
               : found;
}

QString Ser2netServer::config() const
{
    // The accepters bound to the loopback only: ser2net asks no password of anyone. The device
    // path's serial settings are what a raw client gets; an RFC 2217 client sets its own. No
    // character delay (its default, a wait of two characters' time per burst, slows every
    // exchange); a second client is turned away rather than taking over.
    const QString connection = QStringLiteral("connection: &%1\n"
                                              "  accepter: %2,127.0.0.1,%3\n"
                                              "  connector: serialdev,%4,115200n81,local\n"
                                              "  options:\n"
                                              "    chardelay: false\n"
                                              "    kickolduser: false\n");
    QString text;
    for (int i = 0; i < accepters_.size(); ++i) {
        const Accepters &served = accepters_.at(i);
        // The first device's names are those a single device has always had.
        const QString suffix = i == 0 ? QString() : QString::number(i + 1);
        text += connection.arg(QStringLiteral("raw") + suffix, QStringLiteral("tcp"))
                    .arg(served.tcp_port)
                    .arg(served.device_path)
                + connection.arg(QStringLiteral("rfc2217") + suffix, QStringLiteral("telnet(rfc2217),tcp"))
                      .arg(served.rfc2217_port)
                      .arg(served.device_path);
    }
    return text;
}

bool Ser2netServer::start()
{
    if (program().isEmpty()) {
        error_ = QStringLiteral("ser2net is not installed");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no scratch directory for ser2net's configuration");
        return false;
    }
    QString why;
    for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
        if (start_once(&why))
            return true;
        kill();
    }
    error_ = QStringLiteral("ser2net could not be started: %1").arg(why);
    return false;
}

bool Ser2netServer::start_once(QString *why)
{
    const QList<quint16> ports = free_ports(2 * int(accepters_.size()));
    if (ports.size() != 2 * accepters_.size()) {
        *why = QStringLiteral("no free ports on 127.0.0.1");
        return false;
    }
    for (int i = 0; i < accepters_.size(); ++i) {
        accepters_[i].tcp_port = ports.at(2 * i);
        accepters_[i].rfc2217_port = ports.at(2 * i + 1);
    }
    const QString config_path = dir_.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config().toUtf8()) < 0) {
        *why = QStringLiteral("cannot write %1").arg(config_path);
        return false;
    }
    file.close();

    // -n: in the foreground, a child this object can end; -u: no UUCP lock files, which a killed
    // ser2net would leave behind for the next pseudo-terminal of the same number; -P: its pid file
    // here, not in /run where the packaged service keeps its own.
    process_.start(program(), {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-P"),
                               dir_.filePath(QStringLiteral("ser2net.pid")), QStringLiteral("-c"), config_path});
    if (!process_.waitForStarted()) {
        *why = process_.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < LISTEN_WAIT_MS) {
        if (process_.state() != QProcess::Running) {
            *why = QStringLiteral("it exited: %1").arg(QString::fromLocal8Bit(process_.readAll()).trimmed());
            return false;
        }
        if (listening_on_all())
            return true;
        QThread::msleep(LISTEN_POLL_MS);
        process_.waitForFinished(0); // notices an exit without an event loop
    }
    *why = QStringLiteral("it did not listen on all of its ports within %1 ms").arg(LISTEN_WAIT_MS);
    return false;
}

bool Ser2netServer::listening_on_all() const
{
    const QSet<quint16> ports = listening_ports(socket_inodes(process_.processId()));
    for (const Accepters &served : accepters_) {
        if (!ports.contains(served.tcp_port) || !ports.contains(served.rfc2217_port))
            return false;
    }
    return true;
}

void Ser2netServer::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Outright: its connections are to end at once, and ser2net has been seen to sit through a
    // SIGTERM.
    process_.kill();
    process_.waitForFinished();
}

bool Ser2netServer::running() const
{
    return process_.state() == QProcess::Running;
}
