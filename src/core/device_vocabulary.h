#pragma once

#include <QChar>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <array>

class ConfigManager;

// The words of the device's text protocol, in one place: its framing characters, the keys of the
// dump, the commands and the answers that mean "done", the settings in the order a save sends
// them, and the diagnostic scenarios. The client, the window's form and test catalogue and
// zelvo-cli all read them here, and the outcomes below decide once what an answer means; each
// program keeps only its own wording.
namespace device_vocabulary {

// "#{command};\n" out; back, items closed by ";", a dump's items as "{key}={value}".
constexpr QChar FRAME_START = u'#';
// Ends a command's frame and every item of an answer.
constexpr QChar FRAME_END = u';';
constexpr QChar LINE_END = u'\n';
constexpr QChar KEY_VALUE = u'=';
// "{key}?" asks for a value.
constexpr QChar QUERY = u'?';

// The dump's read-only keys, each also asked by a query of its own.
constexpr QLatin1String VERSION_KEY("version");
constexpr QLatin1String DEVICE_KEY("device");

// The writable settings' keys; a setter sends "{key}={value}".
constexpr QLatin1String MODE_KEY("mode");
constexpr QLatin1String TRANSPORT_KEY("transport");
constexpr QLatin1String DHCP_KEY("dhcp");
constexpr QLatin1String IP_KEY("ip");
constexpr QLatin1String GATEWAY_KEY("gateway");
constexpr QLatin1String NETMASK_KEY("netmask");
constexpr QLatin1String PORT_KEY("port");
constexpr QLatin1String BROKER_KEY("broker");
constexpr QLatin1String MQTT_CLIENT_KEY("mqtt_client");
constexpr QLatin1String MQTT_USER_KEY("mqtt_user");
constexpr QLatin1String PASSWORD_KEY("mqtt_pass");

// The values of the settings that take one of a few, as the device spells them.
constexpr QLatin1String MODE_MOAS("MOAS");
constexpr QLatin1String MODE_MQTT("MQTT");
constexpr QLatin1String TRANSPORT_USB("USB");
constexpr QLatin1String TRANSPORT_TCP("TCP");
constexpr QLatin1String DHCP_ON("on");
constexpr QLatin1String DHCP_OFF("off");

// The configuration dump's request, and the item that ends the dump (later items are not read).
constexpr QLatin1String DUMP_REQUEST("config?");
constexpr QLatin1String DUMP_END("config_end");

// A setter's answer when the device took the value.
constexpr QLatin1String SET_DONE("ok;");

// A command without a value, and the one answer that says the device did it.
struct Action
{
    QLatin1String command;
    QLatin1String done;
};

constexpr Action PING{QLatin1String("ping?"), QLatin1String("pong;")};
constexpr Action SAVE{QLatin1String("save"), QLatin1String("saved;")};
constexpr Action RESET{QLatin1String("reset"), QLatin1String("reset;")};
constexpr Action REBOOT{QLatin1String("reboot"), QLatin1String("rebooting;")};

// What one answer to a setter or an action says.
enum class Answer {
    Done,       // exactly the answer that means done
    Refused,    // anything else: an error answer, a partial one, more than the answer
    Unanswered, // nothing came (a time-out, or no link)
};

// The answer (as the client returns it, stripped) to a command whose success reads `done`.
Answer answer_to(QLatin1String done, const QString &answer);

// What a setting's value may be; zelvo-cli checks the values by it.
enum class Kind {
    Choice,   // one of the setting's choices, exactly as spelt
    Address,  // an IPv4 address in dotted form, or empty
    TcpPort,  // a port number in decimal
    Broker,   // a host name or address, with an optional ":port"
    Text,     // free text that fits in a frame
    Password, // free text: it travels as Base64
};

struct Setting
{
    QLatin1String key;
    Kind kind;
    // For a Choice, its values in the order the window lists them; empty otherwise.
    std::array<QLatin1String, 2> choices;
    // Sends the value with the ConfigManager setter named after the setting: true when done.
    bool (*send)(ConfigManager &config, const QString &value);

    QStringList choice_list() const;
};

constexpr int SETTING_COUNT = 11;
// The writable settings in the order a save sends them (the window's form, zelvo-cli's set).
extern const std::array<Setting, SETTING_COUNT> SETTINGS;

// The setting of a writable key, or null.
const Setting *find_setting(const QString &key);
// Every key the dump lists: the read-only ones first, then the settings in save order.
QStringList dump_keys();

// A diagnostic scenario: its name on the wire ("#diag={name};") and the longest it may take.
struct Diagnostic
{
    QLatin1String name;
    int timeout; // seconds
};

constexpr QLatin1String DIAGNOSTIC_KEY("diag");
constexpr QLatin1String WALK("walk");
constexpr QLatin1String STEP("step");
// The scenarios in the order the window offers them.
inline constexpr std::array<Diagnostic, 2> DIAGNOSTICS{{{WALK, 20}, {STEP, 12}}};

// The scenario of that name, or null.
const Diagnostic *find_diagnostic(const QString &name);
// The scenarios' names, in order.
QStringList diagnostic_names();

// A diagnostic's first answer when it has started, and its later one when it has finished.
constexpr QLatin1String DIAGNOSTIC_STARTED("running;");
constexpr QLatin1String DIAGNOSTIC_FINISHED("ok;");

enum class DiagnosticOutcome {
    NotStarted,  // the first answer was not the acknowledgement (none at all included)
    Finished,    // acknowledged, then reported done
    NotFinished, // acknowledged, but not done within the time-out
};

// What the pair of answers that ConfigManager::run_diagnostic returns says.
DiagnosticOutcome diagnostic_outcome(const QString &initial, const QString &final_answer);

} // namespace device_vocabulary
