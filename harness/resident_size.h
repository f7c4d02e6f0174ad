#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

// The process's resident memory, for tests that show a wait keeps no growing buffer.

// AddressSanitizer keeps freed memory aside for a while, so under it the resident size says
// nothing of what the code keeps.
#ifdef __SANITIZE_ADDRESS__
constexpr bool RESIDENT_SIZE_TELLS = false;
#else
constexpr bool RESIDENT_SIZE_TELLS = true;
#endif

// The process's resident memory in KiB, from /proc; -1 when it cannot be read.
inline qint64 resident_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    }
    return -1;
}
