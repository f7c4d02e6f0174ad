/*
 * Lists the ports that the environment's source reports, as a JSON document or an aligned table,
 * and asks each for its device type first when the invocation wants a probe. Both outputs read one
 * list of ProbeResult, so unprobed ports are wrapped in blank results, and a flag passed along
 * keeps the blank probe fields from being shown as answers. Printing starts only once every probe
 * has ended.
 */
#include "ports_command.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

#include "cli_environment.h"
#include "command_run.h"
#include "json_report.h"
#include "port_probe.h"
#include "terminal_text.h"

namespace ports_command {

namespace {

const QString NONE = QStringLiteral("-");
constexpr int HEX = 16;
constexpr int USB_ID_DIGITS = 4;

QString usb_id(const PortInfo &info)
{
    if (!info.vendor_id || !info.product_id)
        return {};
    const auto hex = [](quint16 id) {
        // The number has no leading zeros of its own: 0x2e8 gives "2e8", padded to "02e8".
        return QString::number(id, HEX).rightJustified(USB_ID_DIGITS, QLatin1Char('0'));
    };
    return hex(*info.vendor_id) + QLatin1Char(':') + hex(*info.product_id);
}

QString probe_text(const ProbeResult &probe)
{
    // The failure goes first: a failed probe leaves the device type empty too, and would otherwise
    // read as "no answer".
    if (!probe.failure.isEmpty())
        return probe.failure;
    if (probe.device_type.isEmpty())
        return QStringLiteral("no answer");
    return probe.device_type;
}

QJsonValue text_or_null(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject port_data(const ProbeResult &probe, bool probed)
{
    const PortInfo &info = probe.info;
    QJsonObject data{{QStringLiteral("description"), info.description},
                     {QStringLiteral("manufacturer"), info.manufacturer},
                     {QStringLiteral("usb_id"), text_or_null(usb_id(info))},
                     {QStringLiteral("serial_number"), info.serial_number}};
    // Without a probe these keys are absent, so a null device type means that the port was asked.
    if (probed) {
        data.insert(QStringLiteral("station_zelvo"), probe.is_station());
        data.insert(QStringLiteral("device_type"), text_or_null(probe.device_type));
        data.insert(QStringLiteral("probe_error"), text_or_null(probe.failure));
    }
    return data;
}

void print_table(Output &output, const QList<ProbeResult> &probes, bool probed)
{
    QList<QStringList> rows{{QStringLiteral("PORT"), QStringLiteral("DESCRIPTION"), QStringLiteral("MANUFACTURER"),
                             QStringLiteral("USB ID"), QStringLiteral("SERIAL")}};
    // The header sets the number of columns: a row with more cells than it would index past the
    // end of the widths.
    if (probed)
        rows.first().append(QStringLiteral("DEVICE"));
    for (const ProbeResult &probe : probes) {
        const PortInfo &info = probe.info;
        QStringList row;
        // The USB strings come from the device as much as its answer does.
        for (const QString &field : {info.name, info.description, info.manufacturer, usb_id(info), info.serial_number})
            row.append(field.isEmpty() ? NONE : terminal_text::printable(field));
        if (probed)
            row.append(terminal_text::printable(probe_text(probe)));
        rows.append(row);
    }
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    for (const QStringList &row : rows) {
        QString line;
        // Two spaces part the columns: with "ttyACM0" as the longest name, "PORT" is padded to 9.
        // The last cell gets no padding, so lines don't end in blanks.
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        output.out_line(line);
    }
}

} // namespace

int run(CommandRun &run)
{
    const QList<PortInfo> ports = run.environment.port_source ? run.environment.port_source() : QList<PortInfo>();
    const bool probed = run.invocation.probe;
    QList<ProbeResult> probes;
    if (probed) {
        probes = probe_ports(ports, run.environment.interrupts);
    } else {
        for (const PortInfo &info : ports)
            probes.append(ProbeResult{info, false, {}, {}});
    }
    // Read after the probes, so an interrupt during them sets the status, while the results
    // gathered are still printed.
    const int status = run.environment.interrupts.fired() ? run.environment.interrupts.exit_status() : exit_status::OK;
    if (run.invocation.json) {
        QJsonArray devices;
        // A port that failed its probe is still a success entry here; its failure is told in
        // probe_error.
        for (const ProbeResult &probe : probes)
            devices.append(
                json_report::device_entry(probe.info.name, DeviceResult::success(port_data(probe, probed)), 0));
        run.output.out_line(QString::fromUtf8(json_report::document(run.invocation.command, status, {}, devices)));
    } else {
        print_table(run.output, probes, probed);
    }
    return status;
}

} // namespace ports_command
