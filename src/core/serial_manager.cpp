#include "serial_manager.h"

#include "console.h"
#include "network_port.h"
#include "port_url.h"
#include "serial_link.h"

#include <QSerialPortInfo>

#include <future>
#include <mutex>

SerialManager::SerialManager() = default;

SerialManager::~SerialManager()
{
    disconnect();
}

namespace {

QList<PortInfo> scan_ports()
{
    QList<PortInfo> ports;
    const QList<QSerialPortInfo> found = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : found) {
        PortInfo port;
        port.name = info.portName();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serial_number = info.serialNumber();
        if (info.hasVendorIdentifier())
            port.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.product_id = info.productIdentifier();
        ports.append(port);
    }
    return ports;
}

std::mutex prefetch_mutex;
std::future<QList<PortInfo>> prefetched_ports; // valid while a prefetched list waits to be taken

} // namespace

void SerialManager::prefetch_available_ports()
{
    const std::lock_guard<std::mutex> lock(prefetch_mutex);
    if (!prefetched_ports.valid())
        prefetched_ports = std::async(std::launch::async, scan_ports);
}

QList<PortInfo> SerialManager::system_ports()
{
    {
        const std::lock_guard<std::mutex> lock(prefetch_mutex);
        if (prefetched_ports.valid())
            return prefetched_ports.get();
    }
    return scan_ports();
}

QList<PortInfo> SerialManager::get_port_infos() const
{
    return port_source ? port_source() : QList<PortInfo>();
}

QStringList SerialManager::get_available_ports() const
{
    QStringList names;
    const QList<PortInfo> ports = get_port_infos();
    for (const PortInfo &info : ports)
        names.append(info.name);
    return names;
}

bool SerialManager::connect(const QString &port_name, int baudrate)
{
    std::unique_ptr<PortLink> opened;
    QSerialPort *serial = nullptr;
    network_failure.reset();
    if (PortUrl::is_url(port_name)) {
        QString reason;
        const std::optional<PortUrl> url = PortUrl::parse(port_name, &reason);
        if (!url)
            return fail_connect(reason, OpenFailure::Other);
        auto network = std::make_unique<NetworkPort>();
        network->cancelled = &cancelled_;
        try {
            network->open(*url);
        } catch (const NetworkError &error) {
            network_failure = error;
            return fail_connect(error.text(), OpenFailure::Other);
        } catch (const SerialError &error) {
            return fail_connect(error.text(), OpenFailure::Other);
        }
        opened = std::move(network);
    } else {
        auto local = std::make_unique<SerialLink>();
        local->cancelled = &cancelled_;
        QString error;
        if (!local->open(port_name, baudrate, error))
            return fail_connect(error, classify_open_failure(error));
        serial = local->port();
        opened = std::move(local);
    }

    // Callers connect only when closed; should an old port linger, it must not leak.
    disconnect();
    link_ = std::move(opened);
    connection = serial;
    port = port_name;
    connect_error.clear();
    connect_failure.reset();
    return true;
}

bool SerialManager::fail_connect(const QString &error, OpenFailure cause)
{
    connect_error = error;
    connect_failure = cause;
    if (console)
        console(QStringLiteral("Connection error: ") + error);
    return false;
}

void SerialManager::disconnect()
{
    if (link_)
        link_->close();
    link_.reset();
    connection = nullptr;
    port.reset();
}

bool SerialManager::is_connected() const
{
    return link_ && link_->is_open();
}

void SerialManager::cancel()
{
    cancelled_ = true;
}

PortLink &SerialManager::open_link(const char *operation)
{
    if (!link_ || !link_->is_open())
        throw SerialError(QStringLiteral("Not connected: cannot ") + QLatin1String(operation));
    return *link_;
}

template<typename Operation>
auto SerialManager::on_link(const char *name, Operation operation) -> decltype(operation(std::declval<PortLink &>()))
{
    PortLink &link = open_link(name);
    try {
        return operation(link);
    } catch (const NetworkError &error) {
        if (!network_failure)
            network_failure = error;
        throw;
    }
}

void SerialManager::write(const QByteArray &data)
{
    on_link("write", [&](PortLink &link) { link.write(data); });
}

qint64 SerialManager::bytes_waiting()
{
    return on_link("count waiting bytes", [](PortLink &link) { return link.bytes_waiting(); });
}

QByteArray SerialManager::read(qint64 count)
{
    return on_link("read", [count](PortLink &link) { return link.read(count); });
}

bool SerialManager::wait_readable(int timeout_ms)
{
    return on_link("wait for bytes", [timeout_ms](PortLink &link) { return link.wait_readable(timeout_ms); });
}

void SerialManager::flush()
{
    on_link("flush", [](PortLink &link) { link.flush(); });
}
