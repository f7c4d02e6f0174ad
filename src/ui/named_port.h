#pragma once

#include <QString>
#include <optional>

// A port the user names in "Other port…": a device path (a pseudo-terminal, a by-id link) or a
// port URL, none of which the system's enumeration lists.
namespace named_port {

struct NamedPort
{
    // What the port list shows and the link opens: the path or URL as typed, trimmed.
    QString name;
    // What it is: a link's target, or which kind of ser2net port.
    QString tooltip;
};

// The port `text` names, or none with the reason in `error`: a URL's the core's parser gives
// (as zelvo-cli words it, "tcp://[::1: no "]" after the IPv6 address"), a path that is no device.
// An empty text names nothing and gives no error.
std::optional<NamedPort> parse(const QString &text, QString *error);

} // namespace named_port
