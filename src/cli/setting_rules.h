#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <array>

class ConfigManager;

// The device's settings as the tool writes them: their keys, in the order the window's form
// saves them, what each value may be, and the setter that sends it. Free of any port.
namespace setting_rules {

enum class Kind {
    Mode,      // MOAS or MQTT
    Transport, // USB or TCP
    Dhcp,      // on or off
    Address,   // empty or an IPv4 dotted quad
    TcpPort,   // 1 to 65535
    Broker,    // a host name or IPv4 address, with an optional ":port"
    Text,      // anything that fits in a frame
    Password,  // anything: it travels as Base64
};

struct Rule
{
    QLatin1String key;
    Kind kind;
    bool (*send)(ConfigManager &config, const QString &value);
};

constexpr int SETTING_COUNT = 11;
// The writable settings in the form's save order.
extern const std::array<Rule, SETTING_COUNT> SETTINGS;

// The dump's read-only keys.
constexpr QLatin1String VERSION_KEY("version");
constexpr QLatin1String DEVICE_KEY("device");

constexpr int MIN_TCP_PORT = 1;
constexpr int MAX_TCP_PORT = 65535;

// The rule of a writable key, or null.
const Rule *find(const QString &key);
// Every key the dump lists: the read-only ones first, then the settings in save order.
QStringList dump_keys();

// Why `value` cannot be sent as this setting, or empty when it can. Never quotes a password.
QString problem(const Rule &rule, const QString &value);

bool is_ipv4(const QString &text);
bool is_host_name(const QString &text);

} // namespace setting_rules
