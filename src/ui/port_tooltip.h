#pragma once

#include <QString>

#include "port_info.h"

// The tool tip of a port list entry: what the system knows of the port (description,
// manufacturer, USB vendor and product id, serial number), so that a board's ttyACM0 can be told
// from a built-in ttyS0. Those texts come from the device: shown with terminal_text::printable.
QString port_tooltip(const PortInfo &port);
