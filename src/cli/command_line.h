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
    // -p/--port, in the order given: names, paths and patterns; ZELVO_PORT's when no -p,
    // --serial or --all was given.
    QStringList ports;
    bool ports_from_environment = false;
    // --serial, in the order given.
    QStringList serials;
    bool all = false;
    bool json = false;
    bool probe = false;
    bool no_save = false;
    bool fast = false;
    bool verbose = false;
    std::optional<int> wait_seconds;
    // --keep-settings: flash's (with --wait) and line's.
    bool keep_settings = false;
    int count = DEFAULT_PING_COUNT;
    // --inventory: each device's own settings; empty without it.
    QString inventory;
    // --check: the files are checked, no device is opened.
    bool check = false;
    // line's own: the image, the template backup, the test to run, the report, and whether
    // boards already served are served again. Empty texts when not given.
    QString image;
    QString config;
    QString test;
    QString report;
    bool again = false;
    // image make's: the header's version as given (checked by the parser), and whether an
    // existing OUT is replaced.
    QString header_version;
    bool force = false;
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

// The arguments without the program's name; `default_ports` (ZELVO_PORT's names) stand for -p
// where a command that takes ports is given none.
Parsed parse(const QStringList &arguments, const QStringList &default_ports = {});

// The environment variable that names the default ports, space-separated.
constexpr const char *PORT_VARIABLE = "ZELVO_PORT";
// Its value as a list of names, paths or patterns.
QStringList default_ports(const QString &value);

// The overview, or one command's help (a group's, "image", that of its commands); empty for an
// unknown command.
QString help(const QString &command = {});
QString version_text();

} // namespace command_line
