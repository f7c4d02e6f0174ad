#pragma once

#include <QString>
#include <QStringList>

// How a command line names devices beyond a plain name: shell-style patterns over device paths,
// and the USB serial number a udev-style link name carries. Free of any port.
namespace port_selection {

// Whether `text` is a pattern (it holds *, ? or [) rather than a port name. A URL (tcp://...)
// never is: it is passed on as it was written.
bool is_pattern(const QString &text);

// The ports the pattern matches now, in sorted order: character devices only, a link counting by
// the node it points to. A pattern without a leading '/' is matched under /dev, and its matches
// are named without "/dev/", as system names are (ttyACM* gives ttyACM0).
QStringList matches(const QString &pattern);

// The USB serial number in a udev-style link name, usb-{maker}_{product}_{serial}-if{NN} (the
// path's last part, not what it points to); empty for any other name.
QString serial_from_link_name(const QString &path);

// The folder whose changes can change what the pattern matches: the one that holds its first
// part with a wildcard, or, while that does not exist, the nearest folder above it that does.
QString watched_directory(const QString &pattern);

} // namespace port_selection
