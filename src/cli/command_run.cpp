#include "command_run.h"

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

int CommandRun::on_devices(const DeviceJob &job)
{
    const QList<PortInfo> ports = environment.port_source ? environment.port_source() : QList<PortInfo>();
    QList<DeviceTarget> targets;
    if (invocation.all) {
        for (const ProbeResult &probe : probe_ports(ports)) {
            if (probe.is_station())
                targets.append(DeviceTarget{probe.info.name, probe.info});
        }
        if (targets.isEmpty())
            return refuse(exit_status::FAILED, QStringLiteral("no StationZelvo answered on any port"));
    } else {
        for (const QString &port : invocation.ports)
            targets.append(DeviceTarget{port, find_port(ports, port)});
    }
    Fleet fleet(environment, output, invocation.command, invocation.json, invocation.verbose);
    return fleet.run(targets, job);
}
