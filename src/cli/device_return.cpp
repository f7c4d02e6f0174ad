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

// What one look at a port found.
struct Look
{
    // The version the device reports, masked for output, or empty (not there, silent, or gone
    // again).
    QString version;
    // ser2net serves another client on the port: the device was not seen at all, gone or not.
    bool busy = false;
};

Look look_at(const QString &port, InterruptHub &interrupts)
{
    DeviceLink link({}, &interrupts);
    Look look;
    try {
        if (!link.open_port(port).ok()) {
            look.busy =
                link.serial.network_failure && link.serial.network_failure->failure() == NetworkFailure::PortInUse;
            return look;
        }
        look.version = link.shown(link.config.query_text(device_vocabulary::VERSION_KEY));
    } catch (const NetworkError &error) {
        // Over raw TCP ser2net's notice meets the first exchange rather than the connect.
        look.busy = error.failure() == NetworkFailure::PortInUse;
    } catch (const SerialError &) {}
    return look;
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
        bool busy = false;
        for (const QString &port : candidates(target, source)) {
            const Look look = look_at(port, interrupts);
            busy = busy || look.busy;
            version = look.version;
            if (!version.isEmpty()) {
                answered_port = port;
                break;
            }
        }
        result.turned_away = busy && version.isEmpty();
        if (result.turned_away) {
            // Neither gone nor back: looked at again next round.
        } else if (version.isEmpty()) {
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
