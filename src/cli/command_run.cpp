/*
 * Takes one command from its parsed invocation to a set of devices and runs a job on them. Port
 * names, patterns and serial numbers are resolved once into a list of distinct devices, which is
 * kept for the rest of the run, as is the system's port list. From these, or from a probe of the
 * ports with --all, on_devices() builds the targets, lets an optional check refuse them together,
 * and only then hands them to a Fleet. on_stations() is the same path with a link opened around
 * each job.
 */
#include "command_run.h"

#include <QHash>

#include "cli_environment.h"
#include "json_report.h"
#include "port_probe.h"
#include "port_selection.h"
#include "terminal_text.h"

CommandRun::CommandRun(const Invocation &inv, CliEnvironment &env)
    : invocation(inv), environment(env), output(env.write_out, env.write_err, env.err_is_terminal)
{}

// The JSON document gets the reason as it was passed in; only the line for standard error is made
// printable. The status goes into the document and back to the caller, so both agree.
int CommandRun::refuse(int status, const QString &reason)
{
    // A reason quotes names and cells from the system and the user's files as they are.
    output.err_line(QLatin1String(command_line::PROGRAM) + QStringLiteral(": ") + terminal_text::printable(reason));
    if (invocation.json)
        output.out_line(QString::fromUtf8(json_report::document(invocation.command, status, reason, {})));
    return status;
}

int CommandRun::checked(const QStringList &lines)
{
    if (invocation.json) {
        output.out_line(QString::fromUtf8(json_report::document(invocation.command, exit_status::OK, {}, {})));
        return exit_status::OK;
    }
    // An empty entry prints nothing, so a caller can pass a line that may have no text without
    // testing it first.
    for (const QString &line : lines) {
        if (!line.isEmpty())
            output.out_line(terminal_text::printable(line));
    }
    output.out_line(QStringLiteral("checked: nothing was sent to any device"));
    return exit_status::OK;
}

const QList<PortInfo> &CommandRun::system_ports()
{
    // An environment without a port source counts as a system with no ports, and that empty list
    // is kept too.
    if (!system_ports_)
        system_ports_ = environment.port_source ? environment.port_source() : QList<PortInfo>();
    return *system_ports_;
}

const CommandRun::PortChoice &CommandRun::device_ports()
{
    if (device_ports_)
        return *device_ports_;
    // Set before the names are resolved, so that an early return with a problem is remembered as
    // well: a later call gives the same answer without matching or warning again.
    device_ports_.emplace();
    PortChoice &choice = *device_ports_;
    const QString from = invocation.ports_from_environment
                             ? QStringLiteral(" (from %1)").arg(QLatin1String(command_line::PORT_VARIABLE))
                             : QString();
    const QString see = QStringLiteral(" (see %1 ports)").arg(QLatin1String(command_line::PROGRAM));
    QStringList names;
    // Matched once, as the command starts: a port that appears later is not this command's.
    for (const QString &name : invocation.ports) {
        if (!port_selection::is_pattern(name)) {
            names.append(name);
            continue;
        }
        const QStringList matched = port_selection::matches(name);
        if (matched.isEmpty()) {
            choice.problem = QStringLiteral("no port matches %1%2").arg(name, from) + see;
            return choice;
        }
        names += matched;
    }
    for (const QString &serial : invocation.serials) {
        // The count before the search tells whether this serial number found anything; every port
        // that carries it is taken, not just the first.
        const qsizetype before = names.size();
        for (const PortInfo &info : system_ports()) {
            if (info.serial_number == serial)
                names.append(info.name);
        }
        if (names.size() == before) {
            choice.problem = QStringLiteral("no port with USB serial number %1").arg(serial) + see;
            return choice;
        }
    }
    // Two links to one device would fight over it: the second finds it busy, or, where the
    // lock is not honoured, the answers cross.
    QHash<QString, QString> first_name;
    for (const QString &port : names) {
        const QString node = device_node(port);
        const auto seen = first_name.constFind(node);
        if (seen != first_name.constEnd()) {
            output.err_line(QStringLiteral("%1: same device as %2, skipped")
                                .arg(terminal_text::printable(port), terminal_text::printable(*seen)));
            continue;
        }
        first_name.insert(node, port);
        choice.ports.append(port);
    }
    return choice;
}

bool CommandRun::several_devices()
{
    // With --all this is true even if a single station answers, and the names are not resolved at
    // all. Otherwise duplicates are already gone: two names for one device count as one.
    return invocation.all || device_ports().ports.size() > 1;
}

QList<DeviceTarget> CommandRun::named_targets(PortDetails details)
{
    // Listing the system's ports walks its device database, a sizeable part of a short command;
    // a port named by -p opens by its name alone. A pattern's matches get the system's serial
    // numbers, which a --serial lookup has listed already.
    bool listed = details == PortDetails::Used || !invocation.serials.isEmpty();
    for (const QString &name : invocation.ports)
        listed = listed || port_selection::is_pattern(name);
    const QList<PortInfo> none;
    const QList<PortInfo> &ports = listed ? system_ports() : none;
    QList<DeviceTarget> targets;
    for (const QString &port : device_ports().ports)
        targets.append(describe_target(ports, port));
    return targets;
}

int CommandRun::on_devices(const DeviceJob &job, PortDetails details, const TargetCheck &check)
{
    QList<DeviceTarget> targets;
    if (invocation.all) {
        for (const ProbeResult &probe : probe_ports(system_ports(), environment.interrupts)) {
            if (probe.is_station())
                targets.append(DeviceTarget{probe.info.name, probe.info, true});
        }
        if (targets.isEmpty())
            return refuse(exit_status::FAILED, QStringLiteral("no StationZelvo answered on any port"));
    } else {
        const PortChoice &choice = device_ports();
        if (!choice.problem.isEmpty())
            return refuse(exit_status::NO_LINK, choice.problem);
        targets = named_targets(details);
    }
    // Runs once the full list is known and before the Fleet exists, so one bad target stops the
    // run for all of them.
    if (check) {
        const QString problem = check(targets);
        if (!problem.isEmpty())
            return refuse(exit_status::FAILED, problem);
    }
    Fleet fleet(environment, output, invocation.command, invocation.json, invocation.verbose);
    return fleet.run(targets, job);
}

int CommandRun::on_stations(const StationJob &job, PortDetails details, const TargetCheck &check)
{
    const bool fast = invocation.fast;
    return on_devices([&job, fast](DeviceContext &context) { return on_station(context, job, fast); }, details, check);
}
