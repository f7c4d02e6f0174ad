/*
 * Holds the settings table and the lookups over it, and turns answer texts into outcomes. Each row
 * pairs a key with a captureless lambda that calls the matching ConfigManager setter, which is why
 * the full class is included here. The dhcp row passes on a bool, so any value but "on" is sent as
 * off. The header's extern declaration has to come before the table, or the constexpr would give
 * it internal linkage.
 */
#include "device_vocabulary.h"

#include "config_manager.h"

namespace device_vocabulary {

namespace {

using C = ConfigManager;
using V = const QString &;

} // namespace

Answer answer_to(QLatin1String done, const QString &answer)
{
    if (answer.isEmpty())
        return Answer::Unanswered;
    // The whole text has to match: with "ok;" expected, "ok" and "ok;ok;" are both Refused.
    return answer == done ? Answer::Done : Answer::Refused;
}

QStringList Setting::choice_list() const
{
    QStringList list;
    for (const QLatin1String choice : choices) {
        // The array has two slots whatever the kind; unused ones are empty, so an Address yields
        // an empty list.
        if (!choice.isEmpty())
            list.append(choice);
    }
    return list;
}

// Each row names its ConfigManager setter: those stay the operations that send a setting.
constexpr std::array<Setting, SETTING_COUNT> SETTINGS = {{
    {MODE_KEY, Kind::Choice, {MODE_MOAS, MODE_MQTT}, [](C &c, V v) { return c.set_mode(v); }},
    {TRANSPORT_KEY, Kind::Choice, {TRANSPORT_USB, TRANSPORT_TCP}, [](C &c, V v) { return c.set_transport(v); }},
    {DHCP_KEY, Kind::Choice, {DHCP_ON, DHCP_OFF}, [](C &c, V v) { return c.set_dhcp(v == DHCP_ON); }},
    {IP_KEY, Kind::Address, {}, [](C &c, V v) { return c.set_ip(v); }},
    {GATEWAY_KEY, Kind::Address, {}, [](C &c, V v) { return c.set_gateway(v); }},
    {NETMASK_KEY, Kind::Address, {}, [](C &c, V v) { return c.set_netmask(v); }},
    {PORT_KEY, Kind::TcpPort, {}, [](C &c, V v) { return c.set_port(v); }},
    {BROKER_KEY, Kind::Broker, {}, [](C &c, V v) { return c.set_broker(v); }},
    {MQTT_CLIENT_KEY, Kind::Text, {}, [](C &c, V v) { return c.set_mqtt_client(v); }},
    {MQTT_USER_KEY, Kind::Text, {}, [](C &c, V v) { return c.set_mqtt_user(v); }},
    {PASSWORD_KEY, Kind::Password, {}, [](C &c, V v) { return c.set_mqtt_pass(v); }},
}};

// The comparison is case-sensitive. The pointer leads into the static table, so it stays valid and
// is not the caller's to delete.
const Setting *find_setting(const QString &key)
{
    for (const Setting &setting : SETTINGS) {
        if (setting.key == key)
            return &setting;
    }
    return nullptr;
}

QStringList dump_keys()
{
    // These two have no row in SETTINGS, so they are put in by hand; with the 11 settings the list
    // has 13 keys.
    QStringList keys{VERSION_KEY, DEVICE_KEY};
    for (const Setting &setting : SETTINGS)
        keys.append(setting.key);
    return keys;
}

const Diagnostic *find_diagnostic(const QString &name)
{
    for (const Diagnostic &diagnostic : DIAGNOSTICS) {
        if (diagnostic.name == name)
            return &diagnostic;
    }
    return nullptr;
}

QStringList diagnostic_names()
{
    QStringList names;
    for (const Diagnostic &diagnostic : DIAGNOSTICS)
        names.append(diagnostic.name);
    return names;
}

DiagnosticOutcome diagnostic_outcome(const QString &initial, const QString &final_answer)
{
    // Checked first, so a final answer counts only after "running;": the pair "ok;", "ok;" is
    // NotStarted.
    if (initial != DIAGNOSTIC_STARTED)
        return DiagnosticOutcome::NotStarted;
    return final_answer == DIAGNOSTIC_FINISHED ? DiagnosticOutcome::Finished : DiagnosticOutcome::NotFinished;
}

} // namespace device_vocabulary
