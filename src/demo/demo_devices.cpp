#include "demo_devices.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <optional>

#include "board_hub.h"
#include "device_frames.h"
#include "device_vocabulary.h"
#include "serial_manager.h"
#include "simulated_device.h"

namespace {

namespace words = device_vocabulary;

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
        {words::MODE_KEY, "MQTT"},
        {words::TRANSPORT_KEY, "TCP"},
        {words::DHCP_KEY, "off"},
        {words::IP_KEY, QStringLiteral("192.168.10.%1").arg(FIRST_HOST + number)},
        {words::GATEWAY_KEY, "192.168.10.1"},
        {words::NETMASK_KEY, "255.255.255.0"},
        {words::PORT_KEY, "28050"},
        {words::BROKER_KEY, "192.168.10.20:1883"},
        {words::MQTT_CLIENT_KEY, QStringLiteral("station-zelvo-%1").arg(number)},
        {words::MQTT_USER_KEY, "shack"},
        {words::PASSWORD_KEY, "Tr1band-Yagi"},
    };
    for (const auto &[key, value] : settings)
        device.set_saved_config(key, value);
    device.set_diag_duration_ms(words::WALK, WALK_MS);
    device.set_diag_duration_ms(words::STEP, STEP_MS);
    device.set_reboot_silence_ms(DemoDevices::REBOOT_MS);
}

using Clock = std::chrono::steady_clock;
// How soon a station's port goes after its reboot began.
constexpr int REBOOT_LOOK_MS = 50;

// When a device was last asked for a reboot or an install, written on its own thread.
struct RebootMark
{
    std::mutex mutex;
    std::optional<Clock::time_point> asked_at;
};

bool asks_reboot(const Request &request)
{
    return (request.kind == Request::Text && request.command == QLatin1String("reboot"))
           || (request.kind == Request::Frame && request.cmd == device_frames::CMD_APPLY);
}

} // namespace

// One station: its device now, and with re-enumeration the devices it had before (their lines
// hung up, kept so that no reference to them dangles) and when it is listed again. Changed only
// on the window's thread; the mark is the device thread's.
struct DemoDevices::Station
{
    int number = 0;
    QString serial;
    std::unique_ptr<SimulatedDevice> device;
    std::shared_ptr<RebootMark> mark;
    int reboots_seen = 0;
    Clock::time_point listed_from;
    std::vector<std::unique_ptr<SimulatedDevice>> gone;
};

namespace {

// A device for station `number`, with the options, noting its reboots in `mark`.
std::unique_ptr<SimulatedDevice> make_device(int number, const DeviceOptions &options,
                                             const std::shared_ptr<RebootMark> &mark)
{
    auto device = std::make_unique<SimulatedDevice>();
    set_up_station(*device, number);
    options.apply(*device, [mark](const Request &request) {
        if (!asks_reboot(request))
            return;
        const std::lock_guard<std::mutex> lock(mark->mutex);
        mark->asked_at = Clock::now();
    });
    return device;
}

} // namespace

DemoDevices::DemoDevices(int count, const DeviceOptions &options, bool re_enumerate)
    : options_(options), re_enumerate_(re_enumerate)
{
    for (int i = 0; i < count; ++i) {
        auto station = std::make_unique<Station>();
        station->number = i + 1;
        if (re_enumerate)
            station->serial = BoardHub::serial_number(station->number);
        station->mark = std::make_shared<RebootMark>();
        station->device = make_device(station->number, options_, station->mark);
        stations_.push_back(std::move(station));
    }
}

DemoDevices::~DemoDevices() = default;

bool DemoDevices::start()
{
    for (const auto &station : stations_) {
        if (!station->device->start())
            return false;
    }
    // A station's port goes when its reboot begins, whether anyone looks at the port list or not.
    if (re_enumerate_) {
        reboot_timer_ = std::make_unique<QTimer>();
        QObject::connect(reboot_timer_.get(), &QTimer::timeout, [this] {
            for (const auto &station : stations_)
                re_enumerate(*station);
        });
        reboot_timer_->start(REBOOT_LOOK_MS);
    }
    return true;
}

SimulatedDevice &DemoDevices::device(int index) const
{
    return *stations_.at(size_t(index))->device;
}

QStringList DemoDevices::port_paths() const
{
    QStringList paths;
    for (const auto &station : stations_)
        paths.append(station->device->port_path());
    return paths;
}

void DemoDevices::re_enumerate(Station &station) const
{
    SimulatedDevice &old = *station.device;
    std::optional<Clock::time_point> asked_at;
    {
        const std::lock_guard<std::mutex> lock(station.mark->mutex);
        asked_at = station.mark->asked_at;
    }
    // The mark alone may be a request the device refused (an APPLY without a good VERIFY).
    if (!asked_at || old.reboots() == station.reboots_seen)
        return;

    // What a reboot keeps: the settings in flash (unless an install loses them) and, after an
    // install, the image's version.
    auto next = std::make_shared<RebootMark>();
    auto device = make_device(station.number, options_, next);
    const bool settings_lost = old.applied() && options_.reset_on_update;
    for (const QString &key : SimulatedDevice::setting_keys())
        device->set_saved_config(key, settings_lost ? SimulatedDevice::update_default(key) : old.saved_config(key));
    // The board's own reading of the image it took: the demo's test of "back with the image's
    // version" must not be confirmed by the header reader it tests.
    device->set_version(old.version_after_reboot());
    // Opened while the old line still is, so that the new port cannot get the old one's number.
    if (!device->start())
        return;
    old.hang_up();
    station.gone.push_back(std::move(station.device));
    station.device = std::move(device);
    station.mark = std::move(next);
    station.reboots_seen = 0;
    station.listed_from = *asked_at + std::chrono::milliseconds(REBOOT_MS);
}

PortSource DemoDevices::port_source(const QList<PortInfo> &also_listed) const
{
    // Translated here, once the application and its translations exist.
    const QString description = QCoreApplication::translate(CONTEXT, PORT_DESCRIPTION);
    const QString manufacturer = QCoreApplication::translate(CONTEXT, PORT_MANUFACTURER);
    if (!re_enumerate_) {
        QList<PortInfo> simulated;
        for (const QString &path : port_paths())
            simulated.append(PortInfo{path, description, manufacturer, {}, {}, {}});
        return [simulated, also_listed] { return simulated + also_listed + SerialManager::system_ports(); };
    }
    // Asked afresh at every call: a station moves to a new port when it reboots.
    return [this, description, manufacturer, also_listed] {
        QList<PortInfo> listed;
        const Clock::time_point now = Clock::now();
        for (const auto &station : stations_) {
            // Also here, so that a list asked for just after a reboot began already lacks it.
            re_enumerate(*station);
            if (now >= station->listed_from)
                listed.append(
                    PortInfo{station->device->port_path(), description, manufacturer, station->serial, {}, {}});
        }
        return listed + also_listed + SerialManager::system_ports();
    };
}
