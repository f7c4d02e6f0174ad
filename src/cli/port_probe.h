#pragma once

#include <QList>
#include <QString>

#include "port_info.h"

// What asking one port for its device type found.
struct ProbeResult
{
    PortInfo info;
    bool opened = false;
    // The device type that answered, or empty (no answer, or the port could not be opened).
    QString device_type;
    // Why the port could not be opened, or empty.
    QString failure;

    bool is_station() const;
};

// Asks every port for its device type (the device query's 0.5 s each), all at once, one thread
// and one link per port. Results in the ports' order.
QList<ProbeResult> probe_ports(const QList<PortInfo> &ports);

// The port the source lists under the name the user gave (a system name or a device path, or
// a link to one), or a PortInfo with only that name when the source does not list it.
PortInfo find_port(const QList<PortInfo> &ports, const QString &name);
