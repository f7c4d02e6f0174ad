/*
 * Reads a strace log and works out how many system calls one chunk costs on one device. Each
 * thread is counted only between its own two marker lines, which the traced program writes to
 * stderr. Inside that span, calls on a descriptor above 2 are tallied by name as port calls, and
 * the rest are lumped together as others. The totals become averages only when as many end markers
 * were seen as there are devices; port_total() and text() then work on those averages.
 */
#include "chunk_syscalls.h"

#include <QIODevice>
#include <QStringList>
#include <map>
#include <unistd.h>

namespace chunk_syscalls {

double ChunkSyscalls::port_total() const
{
    double total = 0;
    for (const auto &entry : on_port)
        total += entry.second;
    return total;
}

QString ChunkSyscalls::text() const
{
    QStringList parts;
    // Gives, for example, "read 2.00, write 1.00 = 3.00 on the port, 0.50 others".
    for (const auto &entry : on_port)
        parts << QString("%1 %2").arg(entry.first).arg(entry.second, 0, 'f', 2);
    return QString("%1 = %2 on the port, %3 others")
        .arg(parts.join(", "))
        .arg(port_total(), 0, 'f', 2)
        .arg(others, 0, 'f', 2);
}

namespace {

// An ioctl's request as strace names it, with what it does for the link.
QString ioctl_name(const QByteArray &request)
{
    if (request == "TCSBRK")
        return "TCSBRK (tcdrain)";
    if (request == "FIONREAD")
        return "FIONREAD (bytes waiting)";
    return QString::fromLatin1(request);
}

// The descriptor a traced call works on: its first argument, or a poll's first fd; -1 for none.
int traced_fd(const QByteArray &name, const QByteArray &arguments)
{
    // In "[{fd=5, events=POLLIN}], 1, 100)" the text after "fd=" up to the comma gives 5; further
    // descriptors in the list are not looked at.
    if (name == "poll" || name == "ppoll") {
        const qsizetype at = arguments.indexOf("fd=");
        return at < 0 ? -1 : arguments.mid(at + 3).split(',').first().toInt();
    }
    bool ok = false;
    // A first argument that is no plain decimal number, such as a futex address, gives -1 and so
    // lands among the others.
    const int fd = arguments.split(',').first().toInt(&ok);
    return ok ? fd : -1;
}

} // namespace

ChunkSyscalls count(QIODevice &trace, int devices, int chunks, const QByteArray &begin_line, const QByteArray &end_line)
{
    ChunkSyscalls result;
    std::map<QByteArray, bool> in_chunks; // by thread
    std::map<QString, long long> on_port;
    // The map sorts by name, so this list keeps the order in which the calls first appeared.
    QStringList first_seen;
    long long others = 0;
    int finished = 0;
    while (!trace.atEnd()) {
        const QByteArray line = trace.readLine().trimmed();
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        // strace pads the thread's number to a width of its own.
        const QByteArray thread = line.left(space);
        QByteArray call = line.mid(space + 1).trimmed();
        // A call another thread's line cut in two is counted where it began.
        const QByteArray unfinished = "<unfinished ...>";
        if (call.endsWith(unfinished))
            call = call.chopped(unfinished.size()).trimmed();
        if (call.startsWith("<...") || call.startsWith("+++") || call.startsWith("---"))
            continue;
        const qsizetype open = call.indexOf('(');
        if (open <= 0)
            continue;
        const QByteArray name = call.left(open);
        const QByteArray arguments = call.mid(open + 1);
        // The markers only switch the counting for their thread; the continue keeps them out of
        // the tallies.
        if (name == "write" && arguments.startsWith("2,")) {
            if (arguments.contains(begin_line)) {
                in_chunks[thread] = true;
                continue;
            }
            if (arguments.contains(end_line)) {
                in_chunks[thread] = false;
                ++finished;
                continue;
            }
        }
        if (!in_chunks[thread])
            continue;
        if (traced_fd(name, arguments) > STDERR_FILENO) {
            QString key = QString::fromLatin1(name);
            // "5, TCSBRK, 1) = 0" yields the key "ioctl TCSBRK (tcdrain)", so each kind of request
            // has its own tally.
            if (name == "ioctl")
                key += ' ' + ioctl_name(arguments.split(',').value(1).trimmed());
            if (!on_port.count(key))
                first_seen << key;
            ++on_port[key];
        } else {
            ++others;
        }
    }
    // A missing or extra end marker would skew the averages, so the result goes back without
    // figures and without ok being set.
    if (finished != devices)
        return result;
    // Two devices with 64 chunks make 128 exchanges, so 256 writes come out as 2.00.
    const double exchanges = double(devices) * chunks;
    for (const QString &key : first_seen)
        result.on_port.emplace_back(key, double(on_port[key]) / exchanges);
    result.others = double(others) / exchanges;
    result.ok = true;
    return result;
}

} // namespace chunk_syscalls
