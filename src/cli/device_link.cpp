#include "device_link.h"

#include "device_type.h"

DeviceLink::DeviceLink(const ConsoleSink &console, InterruptHub *interrupts)
{
    serial.console = console;
    config.console = console;
    if (interrupts)
        cancellable_.emplace(*interrupts, [this] { config.cancel(); });
}

QString open_failure_text(const SerialManager &serial)
{
    if (serial.connect_busy)
        return QStringLiteral("port busy (another program has it open)");
    return QStringLiteral("cannot open the port: ") + serial.connect_error;
}

DeviceResult DeviceLink::open_port(const QString &port)
{
    // The link's own console line says the same; the result carries it as the reason.
    const ConsoleSink console = serial.console;
    serial.console = {};
    const bool opened = serial.connect(port);
    serial.console = console;
    if (!opened)
        return DeviceResult::failure(exit_status::NO_LINK, open_failure_text(serial));
    config.drain_until_quiet(START_QUIET, START_QUIET_MAX_WAIT);
    return DeviceResult::success();
}

DeviceResult DeviceLink::open(const QString &port)
{
    DeviceResult opened = open_port(port);
    if (!opened.ok())
        return opened;
    device_type = config.get_device();
    if (device_type.isEmpty())
        return DeviceResult::failure(exit_status::FAILED, QStringLiteral("no answer to the device type query"));
    if (device_type != SUPPORTED_DEVICE_TYPE)
        return DeviceResult::failure(exit_status::FAILED,
                                     QStringLiteral("not a StationZelvo: the device is '%1'").arg(shown(device_type)));
    return DeviceResult::success();
}

std::optional<QString> DeviceLink::lost()
{
    if (!serial.is_connected())
        return QStringLiteral("the link was closed");
    try {
        serial.bytes_waiting();
    } catch (const SerialError &error) {
        return error.text();
    }
    return std::nullopt;
}
