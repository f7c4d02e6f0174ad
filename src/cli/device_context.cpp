#include "device_context.h"

#include "cli_environment.h"
#include "output.h"

DeviceContext::DeviceContext(const DeviceTarget &device, CliEnvironment &env, Output &output, bool several_devices,
                             bool json_output)
    : target(device), environment(env), several(several_devices), json(json_output), output_(output)
{}

void DeviceContext::print(const QString &line) const
{
    if (json)
        return;
    output_.out_line(several ? target.port + QStringLiteral(": ") + line : line);
}

void DeviceContext::note(const QString &line) const
{
    output_.err_line(target.port + QStringLiteral(": ") + line);
}

ConsoleSink DeviceContext::console() const
{
    return [this](const QString &line) { note(line); };
}

bool DeviceContext::shows_status() const
{
    return !several && output_.err_is_terminal();
}

void DeviceContext::set_status(const QString &text) const
{
    if (shows_status())
        output_.set_status(target.port + QStringLiteral(": ") + text);
}

void DeviceContext::end_status() const
{
    output_.end_status();
}
