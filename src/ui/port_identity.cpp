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

} // namespace port_identity
