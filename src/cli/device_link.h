#pragma once

#include <QString>
#include <optional>

#include "config_manager.h"
#include "console.h"
#include "device_result.h"
#include "dump_reader.h"
#include "serial_manager.h"

// One device's link and configuration client, both writing their console lines to the sink
// they are given. Lives in the device's thread: the port is created, used and closed there.
class DeviceLink
{
public:
    explicit DeviceLink(const ConsoleSink &console);

    // Opens the port and checks that a StationZelvo answers; the failure, or success.
    DeviceResult open(const QString &port);
    // Opens the port only; the failure, or success.
    DeviceResult open_port(const QString &port);
    // The device's configuration dump, read by the tool's rules (keys trimmed).
    dump_reader::Dump read_dump() { return dump_reader::read(config); }
    // Why the open link no longer works (the device gone from the bus), or none.
    std::optional<QString> lost();

    SerialManager serial;
    ConfigManager config{serial};
    QString device_type;
};

// The reason line for an open that failed.
QString open_failure_text(const SerialManager &serial);
