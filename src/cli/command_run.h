#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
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
    // Ends a --check that found nothing wrong: what was checked, a line each, and with --json
    // the document that says so. Returns success.
    int checked(const QStringList &lines);
    // Whether a job uses what the system knows of a port (its USB serial number) beyond its name.
    enum class PortDetails { Unused, Used };
    // Looks at every device the command will run on before anything is sent to any: the reason
    // to refuse them all (exit 1), or the empty text.
    using TargetCheck = std::function<QString(const QList<DeviceTarget> &targets)>;
    // Runs the job on every device that -p, --serial or --all names, all at once, and reports.
    // The system's ports are listed only for --all, --serial and patterns, or when the job uses
    // their details.
    int on_devices(const DeviceJob &job, PortDetails details = PortDetails::Unused, const TargetCheck &check = {});
    // The same, each job given its device's link once a StationZelvo answers on it (on_station).
    int on_stations(const StationJob &job, PortDetails details = PortDetails::Unused, const TargetCheck &check = {});

    // The ports that -p and --serial name: patterns matched now, serial numbers looked up, each
    // device once under the first name it was given (a name twice, or a path and a link to it,
    // are one device); the first call names each one skipped on standard error. `problem` says
    // why the names chose no port where a pattern or a serial number found none.
    struct PortChoice
    {
        QStringList ports;
        QString problem;
    };
    const PortChoice &device_ports();
    // Whether the command runs on more than one device (--all, or several distinct ports).
    bool several_devices();
    // The system's ports, listed once per run on first use.
    const QList<PortInfo> &system_ports();

    const Invocation &invocation;
    CliEnvironment &environment;
    Output output;

private:
    QList<DeviceTarget> named_targets(PortDetails details);

    std::optional<PortChoice> device_ports_;
    std::optional<QList<PortInfo>> system_ports_;
};
