#pragma once

#include <QString>
#include <functional>
#include <mutex>
#include <optional>

#include "config_manager.h"
#include "console.h"
#include "device_result.h"
#include "dump_reader.h"
#include "interrupt_hub.h"
#include "open_failure.h"
#include "serial_manager.h"

class DeviceContext;

// One device's link and configuration client, both writing their console lines to the sink
// they are given, the client cancelled by the hub's interrupt. Lives in the device's thread:
// the port is created, used and closed there.
class DeviceLink
{
public:
    // Each run starts from a quiet line: bytes an earlier run left on their way (an interrupted
    // test's "ok;", a late dump) would otherwise be taken as this run's answers.
    static constexpr double START_QUIET = 0.1;
    static constexpr double START_QUIET_MAX_WAIT = 1.0;

    DeviceLink(const ConsoleSink &console, InterruptHub *interrupts);

    // Opens the port and checks that a StationZelvo answers; the failure, or success.
    DeviceResult open(const QString &port);
    // Opens the port only, and waits for the line to be quiet; the failure, or success.
    DeviceResult open_port(const QString &port);
    // The device's configuration dump, read by the tool's rules (keys trimmed).
    dump_reader::Dump read_dump() { return dump_reader::read(config); }
    // A device text (an answer, or a part of one) as an output may show it: the password masked
    // wherever the client read it.
    QString shown(const DeviceText &device_text) const { return config.shown(device_text); }
    // Why the open link no longer works (the device gone from the bus, the connection dropped),
    // as the command's failure, or none: a port URL's loss in the network's own words, a serial
    // port's as `serial_words` followed by the system's reason.
    std::optional<DeviceResult> lost(const QString &serial_words, const QJsonObject &data = {});

    // Holds the interrupt off this link while the device is being changed: one that comes meanwhile
    // cancels nothing until the hold ends (the exchanges keep their own time-outs). Refused
    // (holds() false) when the interrupt came already.
    class InterruptHold
    {
    public:
        explicit InterruptHold(DeviceLink &link);
        ~InterruptHold();
        InterruptHold(const InterruptHold &) = delete;
        InterruptHold &operator=(const InterruptHold &) = delete;

        bool holds() const { return holds_; }
        // Whether an interrupt came while it held.
        bool deferred() const;

    private:
        DeviceLink &link_;
        bool holds_ = false;
    };

    SerialManager serial;
    ConfigManager config{serial};
    QString device_type;
    // The same as read, for an output to show.
    DeviceText device_type_text;

private:
    void interrupt();
    void cancel_now();

    std::mutex hold_mutex_;
    bool cancelled_ = false;
    bool held_ = false;
    bool deferred_ = false;
    // Last: it calls interrupt(), which the members above serve.
    std::optional<InterruptHub::Registered> cancellable_;
};

// The reason line for an open that failed: what to do about its cause, or the system's reason
// where there is nothing to say about it.
QString open_failure_text(OpenFailure cause, const QString &error_text);

// A command's work on one device, given its link once the port is open and a StationZelvo has
// answered on it.
using StationJob = std::function<DeviceResult(DeviceContext &context, DeviceLink &link)>;

// Opens the context's port and checks the device (DeviceLink::open), then runs the job on the
// link; the open's failure when that does not succeed. With wait_on_line (--fast) every text
// exchange takes its answer as soon as it has come (ConfigManager::wait_on_line).
DeviceResult on_station(DeviceContext &context, const StationJob &job, bool wait_on_line = false);
