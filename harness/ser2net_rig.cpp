#include "ser2net_rig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// ser2net reports a port it cannot bind nowhere but in its log and keeps running without it,
// so the rig looks for its listening sockets; this long at most.
constexpr int LISTEN_WAIT_MS = 5000;
constexpr int LISTEN_POLL_MS = 10;
// A port picked free can be taken by another suite before ser2net binds it: try afresh.
constexpr int START_ATTEMPTS = 5;
// The state of a listening socket in /proc/net/tcp.
constexpr char TCP_LISTEN[] = "0A";

// Debian installs it in /usr/sbin, which a user's PATH may lack.
QString ser2net_program()
{
    const QString name = QStringLiteral("ser2net");
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty()
               ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")})
               : found;
}

quint16 free_port()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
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

Ser2netRig::Ser2netRig(const QString &device_path) : device_path_(device_path)
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes or is killed by its time limit runs no destructor: ser2net would stay,
    // listening, for good. It goes with the thread that started it instead.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

Ser2netRig::~Ser2netRig()
{
    kill();
}

QString Ser2netRig::tcp_url() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(tcp_port_);
}

QString Ser2netRig::rfc2217_url() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(rfc2217_port_);
}

QString Ser2netRig::config() const
{
    // Both accepters bound to the loopback only: ser2net asks no password of anyone. The device
    // path's serial settings are what a raw client gets; an RFC 2217 client sets its own. No
    // character delay (its default, a wait of two characters' time per burst, slows every
    // exchange); a second client is turned away rather than taking over.
    const QString connection = QStringLiteral("connection: &%1\n"
                                              "  accepter: %2,127.0.0.1,%3\n"
                                              "  connector: serialdev,%4,115200n81,local\n"
                                              "  options:\n"
                                              "    chardelay: false\n"
                                              "    kickolduser: false\n");
    return connection.arg(QStringLiteral("raw"), QStringLiteral("tcp")).arg(tcp_port_).arg(device_path_)
           + connection.arg(QStringLiteral("rfc2217"), QStringLiteral("telnet(rfc2217),tcp"))
                 .arg(rfc2217_port_)
                 .arg(device_path_);
}

bool Ser2netRig::start()
{
    if (ser2net_program().isEmpty()) {
        error_ = QStringLiteral("ser2net is not installed (scripts/install-deps installs it)");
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

bool Ser2netRig::start_once(QString *why)
{
    tcp_port_ = free_port();
    rfc2217_port_ = free_port();
    if (tcp_port_ == 0 || rfc2217_port_ == 0 || tcp_port_ == rfc2217_port_) {
        *why = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    const QString config_path = dir_.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config().toUtf8()) < 0) {
        *why = QStringLiteral("cannot write %1").arg(config_path);
        return false;
    }
    file.close();

    // -n: in the foreground, a child the rig can end; -u: no UUCP lock files, which a killed
    // ser2net would leave behind for the next suite's pseudo-terminal of the same number; -P: its
    // pid file here, not in /run where the packaged service keeps its own.
    process_.start(ser2net_program(),
                   {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-P"),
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
        if (listening_on_both())
            return true;
        QThread::msleep(LISTEN_POLL_MS);
        process_.waitForFinished(0); // notices an exit without an event loop
    }
    *why = QStringLiteral("it did not listen on ports %1 and %2 within %3 ms")
               .arg(tcp_port_)
               .arg(rfc2217_port_)
               .arg(LISTEN_WAIT_MS);
    return false;
}

bool Ser2netRig::listening_on_both() const
{
    const QSet<quint16> ports = listening_ports(socket_inodes(process_.processId()));
    return ports.contains(tcp_port_) && ports.contains(rfc2217_port_);
}

void Ser2netRig::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Outright: its connections are to end at once, and ser2net has been seen to sit through a
    // SIGTERM.
    process_.kill();
    process_.waitForFinished();
}

bool Ser2netRig::running() const
{
    return process_.state() == QProcess::Running;
}
