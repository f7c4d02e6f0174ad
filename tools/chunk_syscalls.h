#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

class QIODevice;

// The system calls a client makes per chunk exchange, counted in a trace of `strace -f` for each
// of its threads between the log line it writes to standard error before the first chunk and the
// one after the last: those on the port's descriptor by name (an ioctl by its request), and the
// others (its output, locks) together. A library of its own, so that its test links it.
namespace chunk_syscalls {

struct ChunkSyscalls
{
    bool ok = false;
    // Per chunk, in the order a chunk's exchange first makes them.
    std::vector<std::pair<QString, double>> on_port;
    double others = 0;

    double port_total() const;
    // "write 1.00, ioctl TCSBRK (tcdrain) 1.00, ... = 4.00 on the port, 0.01 others".
    QString text() const;
};

// Counts over `devices` threads of `chunks` chunks each; not ok unless every one of them wrote both
// log lines.
ChunkSyscalls count(QIODevice &trace, int devices, int chunks, const QByteArray &begin_line,
                    const QByteArray &end_line);

} // namespace chunk_syscalls
