/*
 * Connects run_cli to simulated devices through the callbacks in a CliEnvironment: the port source
 * hands out a copy of the rig's list, and the two writers append to byte buffers that the
 * accessors decode on demand. One mutex guards the list and both buffers, so a test can read or
 * change them while a run goes on in another thread. Output adds up over successive runs, because
 * nothing here empties the buffers.
 */
#include "cli_rig.h"

#include <QJsonDocument>

#include "cli.h"

namespace {

// Identity of the simulated devices' USB interface, as a StationZelvo's CDC-ACM port shows it.
constexpr quint16 SIM_VENDOR_ID = 0x0483;
constexpr quint16 SIM_PRODUCT_ID = 0x5740;

} // namespace

CliRig::CliRig(int devices) : devices_(size_t(devices))
{
    QList<PortInfo> ports;
    for (int i = 0; i < devices; ++i) {
        devices_[size_t(i)].start();
        ports.append(port_info(port(i), QStringLiteral("ZELVO-SIM-%1").arg(i)));
    }
    // Needs no lock: the callbacks that share ports_ are installed only below.
    ports_ = ports;
    // The callbacks hold this, so the rig must outlive every use of environment or of a copy of
    // it.
    environment.port_source = [this] {
        const std::lock_guard<std::mutex> lock(mutex_);
        return ports_;
    };
    environment.write_out = [this](const QByteArray &bytes) {
        const std::lock_guard<std::mutex> lock(mutex_);
        out_ += bytes;
    };
    environment.write_err = [this](const QByteArray &bytes) {
        const std::lock_guard<std::mutex> lock(mutex_);
        err_ += bytes;
    };
}

PortInfo CliRig::port_info(const QString &path, const QString &serial_number)
{
    PortInfo info;
    info.name = path;
    info.description = QStringLiteral("StationZelvo (simulated)");
    info.manufacturer = QStringLiteral("Zelvo test rig");
    info.serial_number = serial_number;
    info.vendor_id = SIM_VENDOR_ID;
    info.product_id = SIM_PRODUCT_ID;
    return info;
}

int CliRig::run(const QStringList &arguments)
{
    return run_cli(arguments, environment);
}

void CliRig::set_ports(const QList<PortInfo> &ports)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    ports_ = ports;
}

QString CliRig::out() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return QString::fromUtf8(out_);
}

QString CliRig::err() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return QString::fromUtf8(err_);
}

QStringList CliRig::err_lines() const
{
    // err() takes the mutex itself; locking here too would deadlock, as std::mutex is not
    // recursive.
    return err().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QJsonObject CliRig::json() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A parse error gives a null document, whose object() is empty; so does a top-level array, or
    // the output of two runs back to back.
    return QJsonDocument::fromJson(out_).object();
}

int CliRig::requests_seen() const
{
    int count = 0;
    for (const SimulatedDevice &device : devices_)
        count += int(device.requests().size());
    return count;
}

QByteArray dump_with(const QString &separator, const QString &password_base64, int keep)
{
    const QStringList items{"version=1.2.3",
                            "device=StationZelvo",
                            "mode=MQTT",
                            "transport=TCP",
                            "dhcp=off",
                            "ip=10.1.2.3",
                            "gateway=10.1.2.1",
                            "netmask=255.255.0.0",
                            "port=4000",
                            "broker=mqtt.example.org",
                            "mqtt_client=station-7",
                            "mqtt_user=operator",
                            "mqtt_pass=" + password_base64,
                            "config_end"};
    QString text = items.join(separator) + QLatin1Char(';');
    // The cut counts separators but not the line end: with ";" between items, 13 keeps
    // "version=1.2.3", 14 also its ";", and 0 leaves only the line end.
    if (keep >= 0)
        text = text.left(keep);
    return text.toUtf8() + "\r\n";
}
