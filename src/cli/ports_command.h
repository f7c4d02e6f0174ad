#pragma once

class CommandRun;

namespace ports_command {

// ports [--probe]: the system's serial ports with what it knows of each; only with --probe is
// anything written to them.
int run(CommandRun &run);

} // namespace ports_command
