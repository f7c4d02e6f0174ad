#pragma once

#include <QChar>
#include <QLatin1String>

// The words of the device's text protocol, in one place: its framing characters, the keys of the
// dump and the values it spells, the commands and the answers that mean "done", and the
// diagnostic scenarios. Header-only and Qt Core only, so that the simulated device speaks the same
// words without linking the host's core (it keeps its own frame and checksum code); the tests
// spell the wire literally, so a wrong word here still shows.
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

// A diagnostic runs as "{key}={scenario}"; the scenarios the firmware knows.
constexpr QLatin1String DIAGNOSTIC_KEY("diag");
constexpr QLatin1String WALK("walk");
constexpr QLatin1String STEP("step");
// A diagnostic's first answer when it has started, and its later one when it has finished.
constexpr QLatin1String DIAGNOSTIC_STARTED("running;");
constexpr QLatin1String DIAGNOSTIC_FINISHED("ok;");

} // namespace device_vocabulary
