#include "demo_devices.h"

#include <QCoreApplication>

#include "serial_manager.h"
#include "simulated_device.h"

namespace {

// A station's outputs: 72 relays and 6 inhibits, switched 100 ms apart by both scenarios.
constexpr int DIAG_OUTPUTS = 72 + 6;
constexpr int DIAG_STEP_MS = 100;
// The walk scenario's pause between switching all outputs on and all of them off again.
constexpr int WALK_PAUSE_MS = 2000;
// The demo runs the diagnostics in a quarter of a board's time: long enough to watch the
// progress dialog, short enough not to bore.
constexpr int DIAG_SPEED_UP = 4;
constexpr int WALK_MS = (2 * DIAG_OUTPUTS * DIAG_STEP_MS + WALK_PAUSE_MS) / DIAG_SPEED_UP;
constexpr int STEP_MS = DIAG_OUTPUTS * DIAG_STEP_MS / DIAG_SPEED_UP;
// How long a station takes to reboot: longer than the watchdog needs to notice, so the window
// disconnects, and short enough to connect again soon after.
constexpr int REBOOT_MS = 3000;

// What the port list's tool tip says of a simulated device, where the system describes a real one.
const char *const CONTEXT = "DemoDevices";
//: The description of a simulated device's port, in the port list's tool tip
const char *const PORT_DESCRIPTION = QT_TRANSLATE_NOOP("DemoDevices", "Simulated StationZelvo");
//: The manufacturer of a simulated device's port, in the port list's tool tip
const char *const PORT_MANUFACTURER = QT_TRANSLATE_NOOP("DemoDevices", "Setup Zelvo demo");

// A station set up for a fixed address and an MQTT broker, as if saved; `number` (from 1) tells
// the stations of one demo apart by their address and client ID.
void set_up_station(SimulatedDevice &device, int number)
{
    constexpr int FIRST_HOST = 49;
    const std::pair<QString, QString> settings[] = {
        {"mode", "MQTT"},
        {"transport", "TCP"},
        {"dhcp", "off"},
        {"ip", QStringLiteral("192.168.10.%1").arg(FIRST_HOST + number)},
        {"gateway", "192.168.10.1"},
        {"netmask", "255.255.255.0"},
        {"port", "28050"},
        {"broker", "192.168.10.20:1883"},
        {"mqtt_client", QStringLiteral("station-zelvo-%1").arg(number)},
        {"mqtt_user", "shack"},
        {"mqtt_pass", "Tr1band-Yagi"},
    };
    for (const auto &[key, value] : settings)
        device.set_saved_config(key, value);
    device.set_diag_duration_ms(QStringLiteral("walk"), WALK_MS);
    device.set_diag_duration_ms(QStringLiteral("step"), STEP_MS);
    device.set_reboot_silence_ms(REBOOT_MS);
}

} // namespace

DemoDevices::DemoDevices(int count, const DeviceOptions &options)
{
    for (int i = 0; i < count; ++i) {
        auto device = std::make_unique<SimulatedDevice>();
        set_up_station(*device, i + 1);
        options.apply(*device);
        devices_.push_back(std::move(device));
    }
}

DemoDevices::~DemoDevices() = default;

bool DemoDevices::start()
{
    for (const auto &device : devices_) {
        if (!device->start())
            return false;
    }
    return true;
}

QStringList DemoDevices::port_paths() const
{
    QStringList paths;
    for (const auto &device : devices_)
        paths.append(device->port_path());
    return paths;
}

PortSource DemoDevices::port_source() const
{
    // Translated here, once the application and its translations exist.
    const QString description = QCoreApplication::translate(CONTEXT, PORT_DESCRIPTION);
    const QString manufacturer = QCoreApplication::translate(CONTEXT, PORT_MANUFACTURER);
    QList<PortInfo> simulated;
    for (const QString &path : port_paths())
        simulated.append(PortInfo{path, description, manufacturer, {}, {}, {}});
    return [simulated] { return simulated + SerialManager::system_ports(); };
}
