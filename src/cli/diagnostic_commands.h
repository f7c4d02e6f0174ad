#pragma once

class CommandRun;

// The commands that exercise the device: test (a relay diagnostic) and ping.
namespace diagnostic_commands {

int test(CommandRun &run);
int ping(CommandRun &run);

} // namespace diagnostic_commands
