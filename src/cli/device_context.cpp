#include "device_context.h"

#include "cli_environment.h"
#include "output.h"
#include "terminal_text.h"

namespace {

// The core's lines for a developer (the save's response); a script's standard error stays quiet.
const QString DEBUG_PREFIX = QStringLiteral("DEBUG ");

} // namespace

DeviceContext::DeviceContext(const DeviceTarget &device, CliEnvironment &env, Output &output, bool several_devices,
                             bool json_output, bool verbose_output)
    : target(device), environment(env), several(several_devices), json(json_output), verbose(verbose_output),
      output_(output)
{}

void DeviceContext::print(const QString &line) const
{
    if (json)
        return;
    const QString shown = terminal_text::printable(line);
    output_.out_line(several ? prefix() + shown : shown);
}

void DeviceContext::note(const QString &line) const
{
    output_.err_line(prefix() + terminal_text::printable(line));
}

QString DeviceContext::prefix() const
{
    // A port's name comes from the system as much as from the user (a pattern's match, a link).
    return terminal_text::printable(target.port) + QStringLiteral(": ");
}

ConsoleSink DeviceContext::console() const
{
    return [this](const QString &line) {
        if (verbose || !line.startsWith(DEBUG_PREFIX))
            note(line);
    };
}

bool DeviceContext::shows_status() const
{
    return !several && output_.err_is_terminal();
}

void DeviceContext::set_status(const QString &text) const
{
    if (shows_status())
        output_.set_status(prefix() + text);
}

void DeviceContext::end_status() const
{
    // The status line may be another's (a line's table) where this device shows none.
    if (shows_status())
        output_.end_status();
}
