#pragma once

#include <QString>

#include "console.h"
#include "port_info.h"

class Output;
struct CliEnvironment;

// A port the command runs on: the name as the user gave it (or as the probe found it), and
// what the port source knows of it (empty fields for a port it does not list, such as a
// pseudo-terminal, but the serial number its udev-style link name may give).
struct DeviceTarget
{
    QString port;
    PortInfo info;
    // Whether `info` is the port source's: only then can the device be found again in its list.
    bool listed = false;
};

// What one device's job sees: its port, the tool's surroundings, and its share of the output.
class DeviceContext
{
public:
    DeviceContext(const DeviceTarget &target, CliEnvironment &environment, Output &output, bool several, bool json,
                  bool verbose);

    // A result line on standard output, prefixed by the port when several devices run; not
    // with --json. Shown as terminal_text::printable.
    void print(const QString &line) const;
    // A line on standard error, always prefixed by the port; printable too.
    void note(const QString &line) const;
    // For the link and the clients: their console lines as notes, the "DEBUG " ones only with
    // --verbose.
    ConsoleSink console() const;
    // A status line in place (progress bar, counter): only for one device on a terminal.
    bool shows_status() const;
    void set_status(const QString &text) const;
    void end_status() const;

    const DeviceTarget &target;
    CliEnvironment &environment;
    const bool several;
    const bool json;
    const bool verbose;

private:
    // "{port}: ", the port shown as printable text.
    QString prefix() const;

    Output &output_;
};
