// The setters over a real pseudo-terminal to the simulated device: whatever the value, the device
// receives at most one whole "#key=value;\n" frame, and a value that would break the framing is
// refused before anything is written.
#include "config_manager.h"
#include "console.h"
#include "fuzz_check.h"
#include "serial_manager.h"
#include "simulated_device.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdint>

namespace {

using Setter = bool (ConfigManager::*)(const QString &);

struct SetterCase
{
    const char *key;
    Setter setter;
};

// set_dhcp takes a flag and has its own branch below.
const SetterCase SETTERS[] = {
    {"mode", &ConfigManager::set_mode},           {"ip", &ConfigManager::set_ip},
    {"transport", &ConfigManager::set_transport}, {"gateway", &ConfigManager::set_gateway},
    {"netmask", &ConfigManager::set_netmask},     {"port", &ConfigManager::set_port},
    {"broker", &ConfigManager::set_broker},       {"mqtt_client", &ConfigManager::set_mqtt_client},
    {"mqtt_user", &ConfigManager::set_mqtt_user}, {"mqtt_pass", &ConfigManager::set_mqtt_pass},
};
constexpr size_t DHCP_CASE = std::size(SETTERS);
constexpr int FRAME_WAIT_MS = 2000;

SimulatedDevice *device = nullptr;
SerialManager *serial = nullptr;
ConfigManager *config = nullptr;
QStringList console_lines;

bool frameable(const QString &value)
{
    return !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('\r'))
           && !value.contains(QLatin1Char('\n'));
}

// Waits for the frames of one call and checks each is a single whole command frame.
QList<Request> frames_of_call(int count)
{
    if (count > 0)
        device->wait_for_requests(count, FRAME_WAIT_MS);
    const QList<Request> requests = device->requests();
    for (const Request &request : requests) {
        FUZZ_CHECK(
            request.raw.count(';') <= 1,
            QStringLiteral("frame with several \";\": %1").arg(fuzz_show(QString::fromUtf8(request.raw.left(200)))));
    }
    return requests;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_config_setters";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);

    device = new SimulatedDevice();
    if (!device->start())
        fuzz_fail("the simulated device did not start");
    serial = new SerialManager();
    if (!serial->connect(device->port_path()))
        fuzz_fail("cannot open the simulated device's port");
    config = new ConfigManager(*serial);
    set_console_observer([](const QString &, const QString &line) { console_lines.append(line); });
    return 0;
}

// Input: a byte that picks the setter, then the value as UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FUZZ_CHECK(device->requests().isEmpty(), QStringLiteral("a frame came after its exchange had ended"));
    console_lines.clear();

    const size_t pick = data[0] % (DHCP_CASE + 1);
    if (pick == DHCP_CASE) {
        const bool enabled = size > 1 && (data[1] & 1);
        config->set_dhcp(enabled);
        const QList<Request> requests = frames_of_call(1);
        const QByteArray expected = enabled ? QByteArrayLiteral("#dhcp=on;\n") : QByteArrayLiteral("#dhcp=off;\n");
        FUZZ_CHECK(requests.size() == 1 && requests.first().raw == expected,
                   QStringLiteral("%1 frames for dhcp").arg(requests.size()));
        device->clear_requests();
        return 0;
    }

    const SetterCase &setter = SETTERS[pick];
    const QString key = QString::fromLatin1(setter.key);
    const bool is_password = key == QLatin1String("mqtt_pass");
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const bool result = (config->*setter.setter)(value);
    const QString sent = is_password ? QString::fromLatin1(value.toUtf8().toBase64()) : value;
    const QByteArray expected = (QLatin1Char('#') + key + QLatin1Char('=') + sent + QStringLiteral(";\n")).toUtf8();

    if (frameable(value)) {
        const QList<Request> requests = frames_of_call(1);
        FUZZ_CHECK(requests.size() == 1 && requests.first().raw == expected,
                   QStringLiteral("%1 frames for %2 %3").arg(requests.size()).arg(key, fuzz_show(value.left(100))));
    } else {
        // A ping behind the call: the device reads in order, so a frame the refusal let through
        // would show up before it.
        const bool refused = frames_of_call(0).isEmpty();
        config->ping();
        const QList<Request> requests = frames_of_call(is_password && !refused ? 2 : 1);
        const bool only_ping = requests.size() == 1 && requests.first().raw == QByteArrayLiteral("#ping?;\n");
        const bool password_sent = is_password && requests.size() == 2 && requests.first().raw == expected
                                   && requests.last().raw == QByteArrayLiteral("#ping?;\n");
        // The password travels as Base64, which never holds the framing characters.
        FUZZ_CHECK(
            (refused && only_ping) || password_sent,
            QStringLiteral("%1 frames after refusing %2 %3").arg(requests.size()).arg(key, fuzz_show(value.left(100))));
        if (!password_sent) {
            FUZZ_CHECK(!result, QStringLiteral("refused %1 reported success").arg(key));
            FUZZ_CHECK(
                console_lines.contains(QStringLiteral("Error: invalid character in %1 value").arg(key)),
                QStringLiteral("no console line for refused %1: %2").arg(key, console_lines.join(QLatin1Char('|'))));
        }
    }
    device->clear_requests();
    return 0;
}
