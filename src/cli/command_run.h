#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "command_line.h"
#include "device_link.h"
#include "fleet.h"
#include "output.h"

struct CliEnvironment;

// One command's run: its invocation, the surroundings and the output it shares among devices.
class CommandRun
{
public:
    CommandRun(const Invocation &invocation, CliEnvironment &environment);

    // Ends the run before any device: the reason as one line on standard error, and with
    // --json the document that says so. Returns `status`.
    int refuse(int status, const QString &reason);
    // Whether a job uses what the system knows of a port (its USB serial number) beyond its name.
    enum class PortDetails { Unused, Used };
    // Runs the job on every device that -p or --all names, all at once, and reports. The
    // system's ports are listed only for --all, or when the job uses their details.
    int on_devices(const DeviceJob &job, PortDetails details = PortDetails::Unused);
    // The same, each job given its device's link once a StationZelvo answers on it (on_station).
    int on_stations(const StationJob &job, PortDetails details = PortDetails::Unused);

    // The -p names with each device once, under the first name given (a name twice, or a path
    // and a link to it, are one device); the first call names each one skipped on standard error.
    const QStringList &device_ports();
    // Whether the command runs on more than one device (--all, or several distinct -p).
    bool several_devices();

    const Invocation &invocation;
    CliEnvironment &environment;
    Output output;

private:
    std::optional<QStringList> device_ports_;
};
