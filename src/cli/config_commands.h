#pragma once

class CommandRun;

// The configuration commands: info, get, set, backup and restore.
namespace config_commands {

int info(CommandRun &run);
int get(CommandRun &run);
int set(CommandRun &run);
int backup(CommandRun &run);
int restore(CommandRun &run);

} // namespace config_commands
