/*
 * Matches a remembered port against a list of ports by serial number, or by name if it has none.
 * ports_of filters with same_device, while ports_to_ask applies a looser rule of its own: it also
 * accepts the old name when that port now reports no serial number.
 */
#include "port_identity.h"

namespace port_identity {

bool same_device(const PortInfo &device, const PortInfo &listed)
{
    // By the serial number only: after a re-enumeration the old name may be another device's.
    if (!device.serial_number.isEmpty())
        return listed.serial_number == device.serial_number;
    return !device.name.isEmpty() && listed.name == device.name;
}

QList<PortInfo> ports_of(const PortInfo &device, const QList<PortInfo> &listed)
{
    QList<PortInfo> found;
    for (const PortInfo &port : listed) {
        if (same_device(device, port))
            found.append(port);
    }
    return found;
}

QList<PortInfo> ports_to_ask(const PortInfo &device, const QList<PortInfo> &listed)
{
    const QString &serial = device.serial_number;
    const PortInfo *left = nullptr;
    for (const PortInfo &port : listed) {
        if (!device.name.isEmpty() && port.name == device.name)
            left = &port;
    }
    QList<PortInfo> found;
    if (left && (left->serial_number.isEmpty() || left->serial_number == serial))
        found.append(*left);
    // For A1 last on ttyACM0: if that now reports no serial number and ttyACM1 reports A1, both
    // are returned, ttyACM0 first.
    if (serial.isEmpty() || (left && left->serial_number == serial))
        return found;
    for (const PortInfo &port : listed) {
        if (&port != left && port.serial_number == serial)
            found.append(port);
    }
    return found;
}

} // namespace port_identity
