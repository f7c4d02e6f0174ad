#pragma once

#include <QList>

#include "port_info.h"

// Which listed port is a device seen before: the one with its USB serial number, whatever name
// the system gave it since (a USB device may come back as ttyACM1 after a reset), or for a port
// without a serial number (a built-in port, a pseudo-terminal) the one of the same name.
namespace port_identity {

bool same_device(const PortInfo &device, const PortInfo &listed);
// The listed ports that are `device`, in the list's order.
QList<PortInfo> ports_of(const PortInfo &device, const QList<PortInfo> &listed);
// The listed ports where `device` may be back, for a watch that asks them: the port it left,
// unless that now carries another serial number, and, unless the port it left still carries its
// serial number (the port the user picked stands), the other ports that carry it. A port with a
// different serial number is never among them.
QList<PortInfo> ports_to_ask(const PortInfo &device, const QList<PortInfo> &listed);

} // namespace port_identity
