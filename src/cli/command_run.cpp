#include "command_run.h"

#include <QHash>

#include "cli_environment.h"
#include "json_report.h"
#include "port_probe.h"

CommandRun::CommandRun(const Invocation &inv, CliEnvironment &env)
    : invocation(inv), environment(env), output(env.write_out, env.write_err, env.err_is_terminal)
{}

int CommandRun::refuse(int status, const QString &reason)
{
    output.err_line(QLatin1String(command_line::PROGRAM) + QStringLiteral(": ") + reason);
    if (invocation.json)
        output.out_line(QString::fromUtf8(json_report::document(invocation.command, status, reason, {})));
    return status;
}

const QStringList &CommandRun::device_ports()
{
    if (device_ports_)
        return *device_ports_;
    // Two links to one device would fight over it: the second finds it busy, or, where the
    // lock is not honoured, the answers cross.
    device_ports_.emplace();
    QHash<QString, QString> first_name;
    for (const QString &port : invocation.ports) {
        const QString node = device_node(port);
        const auto seen = first_name.constFind(node);
        if (seen != first_name.constEnd()) {
            output.err_line(QStringLiteral("%1: same device as %2, skipped").arg(port, *seen));
            continue;
        }
        first_name.insert(node, port);
        device_ports_->append(port);
    }
    return *device_ports_;
}

bool CommandRun::several_devices()
{
    return invocation.all || device_ports().size() > 1;
}

int CommandRun::on_devices(const DeviceJob &job, PortDetails details)
{
    // Listing the system's ports walks its device database, a sizeable part of a short command;
    // a port named by -p opens by its name alone.
    const bool listed = invocation.all || details == PortDetails::Used;
    const QList<PortInfo> ports = listed && environment.port_source ? environment.port_source() : QList<PortInfo>();
    QList<DeviceTarget> targets;
    if (invocation.all) {
        for (const ProbeResult &probe : probe_ports(ports, environment.interrupts)) {
            if (probe.is_station())
                targets.append(DeviceTarget{probe.info.name, probe.info});
        }
        if (targets.isEmpty())
            return refuse(exit_status::FAILED, QStringLiteral("no StationZelvo answered on any port"));
    } else {
        for (const QString &port : device_ports())
            targets.append(DeviceTarget{port, find_port(ports, port)});
    }
    Fleet fleet(environment, output, invocation.command, invocation.json, invocation.verbose);
    return fleet.run(targets, job);
}

int CommandRun::on_stations(const StationJob &job, PortDetails details)
{
    return on_devices([&job](DeviceContext &context) { return on_station(context, job); }, details);
}
