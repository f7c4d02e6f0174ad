#pragma once

#include <QStringList>

#include "interrupt_hub.h"
#include "output.h"
#include "port_info.h"

// What a run of the tool takes from its surroundings: main() passes the system's ports and its
// own streams, tests pass simulated ports and capture the streams.
struct CliEnvironment
{
    PortSource port_source;
    Output::Writer write_out;
    Output::Writer write_err;
    // Progress bars and counters only where a person watches standard error.
    bool err_is_terminal = false;
    // That terminal's width, 0 when not known: a table drawn in place must not wrap.
    int terminal_columns = 0;
    // main() forwards SIGINT here; tests fire it directly.
    InterruptHub interrupts;
    // The ports ZELVO_PORT names, for a command given no -p, --serial or --all.
    QStringList default_ports;
    // Set by a command that Ctrl-C ends as planned (line): its own exit status stands, and the
    // program does not end by the signal.
    bool interrupt_ends_run = false;
    // Where the system's serial ports appear and vanish, watched by a line with --all.
    QStringList device_folders{QStringLiteral("/dev")};
};
