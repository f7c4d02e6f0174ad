/*
 * Judges settings given as text before they are sent, and ties each key to the ConfigManager
 * setter that sends it. SETTINGS is the table behind both: find looks a key up in it, and
 * dump_keys lists its keys in its order. problem picks a check by the rule's kind and returns a
 * message, or an empty string when the value passes. The send functions pass values on without a
 * check of their own, so problem has to be asked first.
 */
#include "setting_rules.h"

#include <QRegularExpression>

#include "config_manager.h"
#include "text_codec.h"

namespace setting_rules {

namespace {

constexpr int IPV4_PARTS = 4;
constexpr int IPV4_PART_MAX = 255;
constexpr int HOST_NAME_MAX_LENGTH = 253;
constexpr int HOST_LABEL_MAX_LENGTH = 63;

bool is_port_number(const QString &text)
{
    // Five digits cannot overflow toInt: 99999 gets past this test and fails the range below. A
    // sign, as in "+80", is refused here, though toInt would take it.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return false;
    const int number = text.toInt();
    return number >= MIN_TCP_PORT && number <= MAX_TCP_PORT;
}

QString choice_problem(const QString &value, const QStringList &choices)
{
    // Case counts: "mqtt" gives "'mqtt' is not MOAS or MQTT".
    if (choices.contains(value))
        return {};
    return QStringLiteral("'%1' is not %2").arg(value, choices.join(QStringLiteral(" or ")));
}

QString broker_problem(const QString &value)
{
    QString host = value;
    // "broker.local:1883" splits into "broker.local" and "1883"; a colon with nothing after it
    // fails the port check. An IPv6 address is refused: "::1" leaves ":" as its host.
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = value.left(colon);
        if (!is_port_number(value.mid(colon + 1)))
            return QStringLiteral("'%1' has no port number from %2 to %3 after its ':'")
                .arg(value)
                .arg(MIN_TCP_PORT)
                .arg(MAX_TCP_PORT);
    }
    // Both checks are needed, as is_host_name refuses a dotted quad for its numeric last label. An
    // empty broker fails both, whereas an empty address is accepted.
    if (is_ipv4(host) || is_host_name(host))
        return {};
    return QStringLiteral("'%1' is not a host name or address with an optional :port").arg(value);
}

} // namespace

// Raise SETTING_COUNT with each new entry: too many entries do not compile, and too high a count
// leaves a last entry with a null send. The dhcp entry sends every value but "on" as off, so an
// unchecked "ON" would turn it off.
const std::array<Rule, SETTING_COUNT> SETTINGS = {{
    {QLatin1String("mode"), Kind::Mode, [](ConfigManager &c, const QString &v) { return c.set_mode(v); }},
    {QLatin1String("transport"), Kind::Transport,
     [](ConfigManager &c, const QString &v) { return c.set_transport(v); }},
    {QLatin1String("dhcp"), Kind::Dhcp,
     [](ConfigManager &c, const QString &v) { return c.set_dhcp(v == QLatin1String("on")); }},
    {QLatin1String("ip"), Kind::Address, [](ConfigManager &c, const QString &v) { return c.set_ip(v); }},
    {QLatin1String("gateway"), Kind::Address, [](ConfigManager &c, const QString &v) { return c.set_gateway(v); }},
    {QLatin1String("netmask"), Kind::Address, [](ConfigManager &c, const QString &v) { return c.set_netmask(v); }},
    {QLatin1String("port"), Kind::TcpPort, [](ConfigManager &c, const QString &v) { return c.set_port(v); }},
    {QLatin1String("broker"), Kind::Broker, [](ConfigManager &c, const QString &v) { return c.set_broker(v); }},
    {QLatin1String("mqtt_client"), Kind::Text, [](ConfigManager &c, const QString &v) { return c.set_mqtt_client(v); }},
    {QLatin1String("mqtt_user"), Kind::Text, [](ConfigManager &c, const QString &v) { return c.set_mqtt_user(v); }},
    {text_codec::PASSWORD_KEY, Kind::Password, [](ConfigManager &c, const QString &v) { return c.set_mqtt_pass(v); }},
}};

const Rule *find(const QString &key)
{
    // The result points into SETTINGS, so it stays valid and is not the caller's to delete.
    for (const Rule &rule : SETTINGS) {
        if (rule.key == key)
            return &rule;
    }
    return nullptr;
}

QStringList dump_keys()
{
    QStringList keys{VERSION_KEY, DEVICE_KEY};
    for (const Rule &rule : SETTINGS)
        keys.append(rule.key);
    return keys;
}

QString problem(const Rule &rule, const QString &value)
{
    switch (rule.kind) {
    case Kind::Mode:
        return choice_problem(value, {QStringLiteral("MOAS"), QStringLiteral("MQTT")});
    case Kind::Transport:
        return choice_problem(value, {QStringLiteral("USB"), QStringLiteral("TCP")});
    case Kind::Dhcp:
        return choice_problem(value, {QStringLiteral("on"), QStringLiteral("off")});
    case Kind::Address:
        if (value.isEmpty() || is_ipv4(value))
            return {};
        return QStringLiteral("'%1' is not empty or an IPv4 address").arg(value);
    case Kind::TcpPort:
        if (is_port_number(value))
            return {};
        return QStringLiteral("'%1' is not a port number from %2 to %3").arg(value).arg(MIN_TCP_PORT).arg(MAX_TCP_PORT);
    case Kind::Broker:
        return broker_problem(value);
    case Kind::Text:
        if (text_codec::is_frameable(value))
            return {};
        return QStringLiteral("the value holds ';' or a line break");
    case Kind::Password:
        return {};
    }
    return {};
}

bool is_ipv4(const QString &text)
{
    // Empty parts are kept, so "1..2.3" still has four parts and fails on the empty one.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != IPV4_PARTS)
        return false;
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    for (const QString &part : parts) {
        if (!digits.match(part).hasMatch() || part.toInt() > IPV4_PART_MAX)
            return false;
    }
    return true;
}

bool is_host_name(const QString &text)
{
    if (text.isEmpty() || text.size() > HOST_NAME_MAX_LENGTH)
        return false;
    // A hyphen may stand only inside a label, and one character alone is enough. A dot at the end
    // of the name leaves an empty last label, which is refused.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?$"));
    const QStringList labels = text.split(QLatin1Char('.'));
    for (const QString &part : labels) {
        if (part.size() > HOST_LABEL_MAX_LENGTH || !label.match(part).hasMatch())
            return false;
    }
    // A name that ends in digits only is a mistyped address (192.168.1.300), not a host.
    static const QRegularExpression numeric(QStringLiteral("^[0-9]+$"));
    return !numeric.match(labels.last()).hasMatch();
}

} // namespace setting_rules
