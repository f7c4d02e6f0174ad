#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "device_options.h"
#include "port_info.h"

class SimulatedDevice;

// The simulated StationZelvos of the demo, each behind its own pseudo-terminal and served from
// its own thread. Each is set up like a station in service, reboots in a few seconds and runs
// its diagnostics in a quarter of a board's time; the options put on every one of them.
class DemoDevices
{
public:
    // More would only use up pseudo-terminals and threads; a trainer shows a handful at most.
    static constexpr int MAX_DEVICES = 8;

    explicit DemoDevices(int count, const DeviceOptions &options = {});
    ~DemoDevices();
    DemoDevices(const DemoDevices &) = delete;
    DemoDevices &operator=(const DemoDevices &) = delete;

    // Opens the pseudo-terminals and starts the devices; false when one could not be opened.
    bool start();
    int count() const { return int(devices_.size()); }
    SimulatedDevice &device(int index) const { return *devices_.at(size_t(index)); }
    // The devices' ports, in their order.
    QStringList port_paths() const;
    // The ports to list, once started: the devices' first, then the system's, enumerated afresh
    // at every call.
    PortSource port_source() const;

private:
    std::vector<std::unique_ptr<SimulatedDevice>> devices_;
};
