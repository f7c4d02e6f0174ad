#pragma once

#include <QList>
#include <QString>

#include "device_context.h"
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

class InterruptHub;

// Asks every port for its device type (the device query's 0.5 s each), all at once, one thread
// and one link per port, each cancelled by the hub's interrupt. Results in the ports' order.
QList<ProbeResult> probe_ports(const QList<PortInfo> &ports, InterruptHub &interrupts);

// What a port name resolves to, the same for every name of one device: its character device's
// number (a link, a path and a system name of one tty alike), else its canonical path, else
// the name as a path.
QString device_node(const QString &name);

// The device behind the name the user gave (a system name, a device path, or a link to one):
// what the source lists for it, or, for a port the source does not list (a pseudo-terminal),
// the name alone with the USB serial number a udev-style link name carries.
DeviceTarget describe_target(const QList<PortInfo> &ports, const QString &name);
