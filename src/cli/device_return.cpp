#include "device_return.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>

#include "device_link.h"
#include "interrupt_hub.h"

namespace {

// Pause between two rounds of looking; a silent port already costs the query's 0.5 s.
constexpr qint64 ROUND_PAUSE_MS = 250;
// Slices of that pause, so an interrupt is seen within 0.1 s.
constexpr unsigned long PAUSE_SLICE_MS = 50;

QStringList candidates(const DeviceTarget &target, const PortSource &source)
{
    // A port the source does not list (a pseudo-terminal, its serial number from a link name)
    // is found again under its own name, as a by-id link keeps it.
    if (target.info.serial_number.isEmpty() || !target.listed)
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

// The version the device on this port reports, masked for output, or empty (not there, silent,
// or gone again).
QString version_on(const QString &port, InterruptHub &interrupts)
{
    DeviceLink link({}, &interrupts);
    try {
        if (!link.open_port(port).ok())
            return {};
        return link.shown(link.config.get_version());
    } catch (const SerialError &) {
        return {};
    }
}

} // namespace

DeviceReturn wait_for_return(const DeviceTarget &target, const PortSource &source, int seconds,
                             InterruptHub &interrupts)
{
    DeviceReturn result;
    const QDeadlineTimer deadline{std::chrono::seconds(seconds)};
    while (!deadline.hasExpired() && !interrupts.fired()) {
        QString answered_port;
        QString version;
        for (const QString &port : candidates(target, source)) {
            version = version_on(port, interrupts);
            if (!version.isEmpty()) {
                answered_port = port;
                break;
            }
        }
        if (version.isEmpty()) {
            result.went_away = true;
        } else if (result.went_away) {
            result.came_back = true;
            result.port = answered_port;
            result.version = version;
            return result;
        } else {
            result.still_running = version;
        }
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < ROUND_PAUSE_MS && !deadline.hasExpired() && !interrupts.fired())
            QThread::msleep(PAUSE_SLICE_MS);
    }
    return result;
}
