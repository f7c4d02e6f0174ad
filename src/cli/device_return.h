#pragma once

#include <QString>

#include "device_context.h"
#include "port_info.h"

class InterruptHub;

// What became of a device after its APPLY.
struct DeviceReturn
{
    // It was seen gone (its port vanished, or its queries went unanswered) and answered again.
    bool came_back = false;
    QString port;
    QString version;
    // Whether it was seen gone at all, and if not, the version it kept answering with.
    bool went_away = false;
    QString still_running;
    // ser2net turned the looks away (another client held the port): neither gone nor there.
    bool turned_away = false;
};

// Waits up to `seconds` for the device to go away (it reboots into the new image) and come
// back: a version answered before the device was seen gone is its old firmware still running,
// not a return. A device the source lists with a USB serial number is looked for by that
// number, under whatever name it re-enumerated as; any other on the same port. Ends early, within
// 0.1 s, at the hub's interrupt. Behind a port URL the device is seen gone while the connection
// is closed or refused or its queries go unanswered, and looked for behind the same URL.
DeviceReturn wait_for_return(const DeviceTarget &target, const PortSource &source, int seconds,
                             InterruptHub &interrupts);
