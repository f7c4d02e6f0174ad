#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "device_options.h"
#include "port_info.h"

class QTimer;
class SimulatedDevice;

// The simulated StationZelvos of the demo, each behind its own pseudo-terminal and served from
// its own thread. Each is set up like a station in service, reboots in a few seconds and runs
// its diagnostics in a quarter of a board's time; the options put on every one of them.
//
// With re-enumeration a station behaves as a USB device does at a reset: at a reboot or an
// install its port goes, and once the reboot is over it comes back on a new pseudo-terminal with
// the same USB serial number (SIM0001, SIM0002, ...), its saved settings (the update's defaults
// instead after an install, with reset_on_update) and, after an install, the image's version. Its
// ports then carry those serial numbers.
class DemoDevices
{
public:
    // More would only use up pseudo-terminals and threads; a trainer shows a handful at most.
    static constexpr int MAX_DEVICES = 8;
    // How long a station takes to reboot: longer than the watchdog needs to notice, so the window
    // disconnects, and short enough to connect again soon after.
    static constexpr int REBOOT_MS = 3000;

    explicit DemoDevices(int count, const DeviceOptions &options = {}, bool re_enumerate = false);
    ~DemoDevices();
    DemoDevices(const DemoDevices &) = delete;
    DemoDevices &operator=(const DemoDevices &) = delete;

    // Opens the pseudo-terminals and starts the devices; false when one could not be opened.
    bool start();
    int count() const { return int(stations_.size()); }
    // The station's device now: after a re-enumeration, the one on its new port.
    SimulatedDevice &device(int index) const;
    // The devices' ports, in their order.
    QStringList port_paths() const;
    // The ports to list, once started: the devices' first, then `also_listed` (the stations' URLs
    // through ser2net), then the system's, enumerated afresh at every call. With re-enumeration, a
    // station whose reboot is under way is not listed.
    PortSource port_source(const QList<PortInfo> &also_listed = {}) const;

private:
    struct Station;

    // Once the station has begun a reboot: its port goes, and its device moves to a new one, which
    // is listed when the reboot is over.
    void re_enumerate(Station &station) const;

    const DeviceOptions options_;
    const bool re_enumerate_;
    std::vector<std::unique_ptr<Station>> stations_;
    // Looks for reboots begun, with re-enumeration.
    std::unique_ptr<QTimer> reboot_timer_;
};
