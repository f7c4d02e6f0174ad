#include "loopback_faults.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char TABLE_PREFIX[] = "zelvo_fault_";
// The family of every table: one table matches IPv4 and IPv6, the rules IPv4 only.
constexpr char FAMILY[] = "inet";
constexpr int NFT_WAIT_MS = 10000;
// /proc/PID/stat: the process's start time, in clock ticks since boot, is its 22nd field.
constexpr int STAT_START_TIME_FIELD = 22;

// Debian installs it in /usr/sbin, which a user's PATH may lack.
QString nft_program()
{
    const QString name = QStringLiteral("nft");
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty()
               ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
               : found;
}

struct NftRun
{
    bool ok = false;
    QString output;
    QString error;
};

// One run of nft, the script (if any) on its standard input. A process of its own per call, so
// that any thread may call it.
NftRun run_nft(const QStringList &arguments, const QByteArray &script = {})
{
    NftRun run;
    const QString program = nft_program();
    if (program.isEmpty()) {
        run.error = QStringLiteral("nft is not installed (scripts/install-deps installs nftables)");
        return run;
    }
    QProcess nft;
    nft.start(program, arguments);
    if (!nft.waitForStarted(NFT_WAIT_MS)) {
        run.error = nft.errorString();
        return run;
    }
    if (!script.isEmpty())
        nft.write(script);
    nft.closeWriteChannel();
    if (!nft.waitForFinished(NFT_WAIT_MS)) {
        nft.kill();
        nft.waitForFinished();
        run.error = QStringLiteral("nft did not finish within %1 ms").arg(NFT_WAIT_MS);
        return run;
    }
    run.output = QString::fromLocal8Bit(nft.readAllStandardOutput());
    run.error = QString::fromLocal8Bit(nft.readAllStandardError()).trimmed();
    run.ok = nft.exitStatus() == QProcess::NormalExit && nft.exitCode() == 0;
    if (!run.ok && run.error.isEmpty())
        run.error = QStringLiteral("nft exited with status %1").arg(nft.exitCode());
    return run;
}

// A process's start time, which tells it from a later process that got the same id; empty when
// it does not run.
QString start_time(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLatin1(stat.readAll());
    // The command's name, in parentheses, may hold spaces: the fields are counted after it.
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    // Fields 1 and 2 (pid, name) come before the parenthesis' end.
    const int index = STAT_START_TIME_FIELD - 3;
    return index < fields.size() ? fields.at(index) : QString();
}

// Tables of this rig whose process is gone: a test killed outright (whose reaper was killed too).
void remove_stale_tables()
{
    const NftRun listed = run_nft({QStringLiteral("list"), QStringLiteral("tables")});
    if (!listed.ok)
        return;
    static const QRegularExpression table_line(
        QStringLiteral("^table %1 (%2(\\d+)_(\\d+)_\\d+)$").arg(QLatin1String(FAMILY), QLatin1String(TABLE_PREFIX)),
        QRegularExpression::MultilineOption);
    for (auto it = table_line.globalMatch(listed.output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (start_time(match.captured(2).toLongLong()) != match.captured(3))
            run_nft({QStringLiteral("delete"), QStringLiteral("table"), QLatin1String(FAMILY), match.captured(1)});
    }
}

QString decide_unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("network faults need root (nftables rules on the loopback): run the test as root");
    const NftRun listed = run_nft({QStringLiteral("list"), QStringLiteral("tables")});
    if (!listed.ok)
        return QStringLiteral("nftables cannot be used here: %1").arg(listed.error);
    remove_stale_tables();
    return {};
}

QString port_set(const QList<quint16> &ports)
{
    QStringList numbers;
    for (const quint16 port : ports)
        numbers.append(QString::number(port));
    return QStringLiteral("{ %1 }").arg(numbers.join(QStringLiteral(", ")));
}

} // namespace

LoopbackFaults::LoopbackFaults(const QList<quint16> &ports) : ports_(ports)
{
    static std::atomic<int> made{0};
    const qint64 pid = ::getpid();
    table_ = QStringLiteral("%1%2_%3_%4").arg(QLatin1String(TABLE_PREFIX)).arg(pid).arg(start_time(pid)).arg(++made);
}

LoopbackFaults::~LoopbackFaults()
{
    heal();
    if (reaper_pipe_ >= 0)
        ::close(reaper_pipe_);
}

QString LoopbackFaults::unavailable()
{
    static const QString why = decide_unavailable();
    return why;
}

bool LoopbackFaults::required()
{
    return ::geteuid() == 0;
}

bool LoopbackFaults::partition()
{
    const QString ports = port_set(ports_);
    return apply(Fault::Partition, QStringLiteral("ip daddr 127.0.0.1 tcp dport %1 drop\n"
                                                  "ip saddr 127.0.0.1 tcp sport %1 drop\n")
                                       .arg(ports));
}

bool LoopbackFaults::reset()
{
    // Only what goes to the ports: the reset answers the client, and the server's own packets
    // still reach the client, which answers them with resets of its own that this rule drops.
    return apply(Fault::Reset,
                 QStringLiteral("ip daddr 127.0.0.1 tcp dport %1 reject with tcp reset\n").arg(port_set(ports_)));
}

bool LoopbackFaults::lose(int one_in)
{
    const QString ports = port_set(ports_);
    return apply(Fault::Loss, QStringLiteral("ip daddr 127.0.0.1 tcp dport %1 numgen random mod %2 == 0 drop\n"
                                             "ip saddr 127.0.0.1 tcp sport %1 numgen random mod %2 == 0 drop\n")
                                  .arg(ports)
                                  .arg(one_in));
}

bool LoopbackFaults::heal()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (fault_ == Fault::None)
        return true;
    if (!remove_table())
        return false;
    fault_ = Fault::None;
    return true;
}

LoopbackFaults::Fault LoopbackFaults::fault() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return fault_;
}

QString LoopbackFaults::error() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

bool LoopbackFaults::apply(Fault fault, const QString &rules)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (ports_.isEmpty()) {
        error_ = QStringLiteral("no ports to make a fault on");
        return false;
    }
    const QString why = unavailable();
    if (!why.isEmpty()) {
        error_ = why;
        return false;
    }
    start_reaper();
    // Declared, deleted and made again in one transaction: the old fault ends as the new one
    // begins. Loopback packets pass the input hook, both ways.
    const QString script = QStringLiteral("table %1 %2\n"
                                          "delete table %1 %2\n"
                                          "table %1 %2 {\n"
                                          "  chain input {\n"
                                          "    type filter hook input priority filter - 10; policy accept;\n"
                                          "%3"
                                          "  }\n"
                                          "}\n")
                               .arg(QLatin1String(FAMILY), table_, rules);
    const NftRun run = run_nft({QStringLiteral("-f"), QStringLiteral("-")}, script.toUtf8());
    if (!run.ok) {
        error_ = run.error;
        return false;
    }
    fault_ = fault;
    error_.clear();
    return true;
}

bool LoopbackFaults::remove_table()
{
    const NftRun run = run_nft({QStringLiteral("delete"), QStringLiteral("table"), QLatin1String(FAMILY), table_});
    if (!run.ok) {
        error_ = run.error;
        return false;
    }
    return true;
}

// A shell that waits for the end of a pipe whose only writer is this process, then deletes the
// table: the end comes when the process is gone, however it went. Started in a session of its
// own by a child that exits at once, so that nothing that ends the test's process tree (ctest's
// time limit kills the whole tree) ends it too.
void LoopbackFaults::start_reaper()
{
    if (reaper_pipe_ >= 0)
        return;
    const QByteArray nft = QFile::encodeName(nft_program());
    const QByteArray table = table_.toLatin1();
    const char *const shell = "/bin/sh";
    const char *const argv[] = {
        shell,  "-c", "cat >/dev/null; exec \"$0\" delete table inet \"$1\"", nft.constData(), table.constData(),
        nullptr};
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Only async-signal-safe calls between fork and exec: the test's other threads may hold locks.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        ::dup2(ends[0], STDIN_FILENO);
        if (devnull >= 0) {
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
        }
        ::execv(shell, const_cast<char *const *>(argv));
        ::_exit(127);
    }
    ::close(ends[0]);
    if (devnull >= 0)
        ::close(devnull);
    if (child < 0) {
        ::close(ends[1]);
        return;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    reaper_pipe_ = ends[1];
}
