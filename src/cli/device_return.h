#pragma once

#include <QString>
#include <functional>

#include "device_context.h"
#include "port_info.h"

// Where and with which firmware a device answered again after its reboot.
struct DeviceReturn
{
    bool came_back = false;
    QString port;
    QString version;
};

// Waits up to `seconds` for the device to answer the version query again. A device with a USB
// serial number is looked for by that number, under whatever name it re-enumerated as; one
// without is looked for on the same port. Gives up early when `stop` says so.
DeviceReturn wait_for_return(const DeviceTarget &target, const PortSource &source, int seconds,
                             const std::function<bool()> &stop);
