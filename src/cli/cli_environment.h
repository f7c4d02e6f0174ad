#pragma once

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
    // main() forwards SIGINT here; tests fire it directly.
    InterruptHub interrupts;
};
