#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// One run of the tool as its command line asks for it.
struct Invocation
{
    static constexpr int DEFAULT_PING_COUNT = 10;

    QString command;
    // The command's own arguments (keys, KEY=VALUE items, a file, a scenario).
    QStringList arguments;
    // -p/--port, in the order given.
    QStringList ports;
    bool all = false;
    bool json = false;
    bool probe = false;
    bool no_save = false;
    bool fast = false;
    bool verbose = false;
    std::optional<int> wait_seconds;
    int count = DEFAULT_PING_COUNT;
};

// The tool's git-style command line: `zelvo-cli COMMAND [options] [arguments]`.
namespace command_line {

constexpr const char *PROGRAM = "zelvo-cli";

enum class Action {
    Run,     // run `invocation`
    Help,    // print `text` and end with success
    Version, // print `text` and end with success
    Usage,   // print `text` (the error) and end with a usage error
};

struct Parsed
{
    Action action = Action::Usage;
    Invocation invocation;
    QString text;
    // Usage: the error alone, without the program's name and the hint.
    QString reason;
};

// The arguments without the program's name.
Parsed parse(const QStringList &arguments);

// The overview, or one command's help; empty for an unknown command.
QString help(const QString &command = {});
QString version_text();

} // namespace command_line
