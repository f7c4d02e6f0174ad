#include "device_return.h"

#include <QElapsedTimer>
#include <QThread>

#include "device_link.h"

namespace {

// Pause between two rounds of looking; a silent port already costs the query's 0.5 s.
constexpr unsigned long ROUND_PAUSE_MS = 250;
constexpr qint64 MS_PER_SECOND = 1000;

QStringList candidates(const DeviceTarget &target, const PortSource &source)
{
    if (target.info.serial_number.isEmpty())
        return {target.port};
    // By serial number only: after a re-enumeration the old name may belong to another device.
    QStringList names;
    const QList<PortInfo> ports = source ? source() : QList<PortInfo>();
    for (const PortInfo &info : ports) {
        if (info.serial_number == target.info.serial_number)
            names.append(info.name);
    }
    return names;
}

// The version the device on this port reports, or empty (not there, silent, or gone again).
QString version_on(const QString &port)
{
    DeviceLink link({});
    if (!link.open_port(port).ok())
        return {};
    try {
        return link.config.get_version();
    } catch (const SerialError &) {
        return {};
    }
}

} // namespace

DeviceReturn wait_for_return(const DeviceTarget &target, const PortSource &source, int seconds,
                             const std::function<bool()> &stop)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 limit_ms = qint64(seconds) * MS_PER_SECOND;
    while (clock.elapsed() < limit_ms && !(stop && stop())) {
        for (const QString &port : candidates(target, source)) {
            const QString version = version_on(port);
            if (!version.isEmpty())
                return DeviceReturn{true, port, version};
        }
        QThread::msleep(ROUND_PAUSE_MS);
    }
    return {};
}
