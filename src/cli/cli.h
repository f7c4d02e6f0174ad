#pragma once

#include <QStringList>

struct CliEnvironment;

// The whole tool: runs the command line (without the program's name) in these surroundings and
// returns the exit status.
int run_cli(const QStringList &arguments, CliEnvironment &environment);
