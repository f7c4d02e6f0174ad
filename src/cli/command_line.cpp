/*
 * Turns the argument list into a Parsed value that says what comes next: run a command with a
 * filled Invocation, print a help or version text, or report a usage error. One table describes
 * the options and another the commands. Each command holds a bit mask of its options, and that
 * mask decides what the parser accepts, which fields are read back and what the help lists.
 * Control goes from parse to parse_arguments, which picks the command by one word, or two for a
 * group such as image, then to parse_command, which fills the Invocation and has
 * invocation_problem check it as a whole. Errors travel back as values, not as output.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <vector>

#include "device_vocabulary.h"
#include "firmware_header.h"
#include "port_url.h"
#include "setting_rules.h"
#include "version.h"

namespace command_line {

namespace {

// The options a command takes, as flags.
enum Option : unsigned {
    // Each option has its own bit, so that a command's set fits in one unsigned. A new option
    // needs a free bit, a row in OPTIONS, the bit in the mask of each command that takes it, and a
    // line in parse_command that reads it into the Invocation.
    PORT = 1U << 0,
    ALL = 1U << 1,
    JSON = 1U << 2,
    PROBE = 1U << 3,
    NO_SAVE = 1U << 4,
    WAIT = 1U << 5,
    FAST = 1U << 6,
    COUNT = 1U << 7,
    VERBOSE = 1U << 8,
    SERIAL = 1U << 9,
    INVENTORY = 1U << 10,
    CHECK = 1U << 11,
    IMAGE = 1U << 12,
    CONFIG = 1U << 13,
    TEST = 1U << 14,
    REPORT = 1U << 15,
    AGAIN = 1U << 16,
    HEADER_VERSION = 1U << 17,
    FORCE = 1U << 18,
    KEEP_SETTINGS = 1U << 19,
};
// The common set of the commands that talk to a board. invocation_problem takes the PORT bit as
// the sign that a command works on devices, so a command given this set must also be given a port,
// unless --check is set.
constexpr unsigned DEVICE_OPTIONS = PORT | SERIAL | ALL | JSON | VERBOSE;
// A line watches for boards by pattern or the system's list; a serial number names a board it
// already knows.
constexpr unsigned LINE_OPTIONS =
    PORT | ALL | VERBOSE | IMAGE | WAIT | FAST | KEEP_SETTINGS | CONFIG | INVENTORY | TEST | REPORT | AGAIN | CHECK;
// No upper bound on a command's arguments.
constexpr int ANY = -1;
// Column where an option's or command's description starts in the help.
constexpr int HELP_COLUMN = 24;
// Width of the help's lines, for an 80-column terminal.
constexpr int HELP_WIDTH = 80;
// A paragraph of the help keeps to 78 columns, clear of a terminal's edge.
constexpr int PARAGRAPH_WIDTH = 78;

// One row serves both the parser, through make_option, and the help, through option_label. The
// names stand without dashes, and the long one must be the same text that parse_command uses to
// read the option back.
struct OptionEntry
{
    Option flag;
    QStringList names;
    // Must not be null: make_option and option_label read its first character to tell a switch
    // from an option with a value.
    const char *value_name; // empty for a switch
    const char *description;
};

// The order of the rows is the order in which a command's help lists its options, so it need not
// follow the bits. The version option here belongs to the commands with HEADER_VERSION; the
// program's own --version is recognised by parse_arguments, as the first argument.
const OptionEntry OPTIONS[] = {
    {PORT,
     {"p", "port"},
     "NAME",
     "The device's port: a system name (ttyACM0), a device path, a port on another machine "
     "(tcp://HOST:PORT, rfc2217://HOST:PORT) or a quoted pattern ('/dev/serial/by-id/usb-*'); "
     "repeat it for several devices"},
    {SERIAL, {"serial"}, "SN", "The port whose USB serial number is SN; repeat it for several devices"},
    {ALL, {"all"}, "", "Every port on which a StationZelvo answers (what `ports --probe` marks)"},
    {JSON, {"json"}, "", "Print the result as one JSON document on standard output"},
    {VERBOSE, {"verbose"}, "", "Also show the protocol client's debug lines (the save's response) on standard error"},
    {PROBE, {"probe"}, "", "Ask each port for its device type (0.5 s each, all at once) and mark the StationZelvo"},
    {NO_SAVE, {"no-save"}, "", "Write the settings but do not save them to flash"},
    {WAIT,
     {"wait"},
     "SECONDS",
     "After APPLY, wait up to SECONDS for the device to come back and check that it runs the image's version"},
    {FAST,
     {"fast"},
     "",
     "Wait on the line for each answer from the moment the request is written instead of after 0.2 s, with "
     "shorter quiet waits; needs a device that answers each request with one frame"},
    {KEEP_SETTINGS,
     {"keep-settings"},
     "",
     "Read the settings before the update and, once the device is back running the image's version, write "
     "back, save and read back those the update changed"},
    {COUNT, {"c", "count"}, "N", "How many pings to send (default 10)"},
    {IMAGE, {"image"}, "IMAGE", "The firmware image every board gets; it must have a metadata header"},
    {CONFIG, {"config"}, "BACKUP", "A backup file whose settings every board gets (the template)"},
    {INVENTORY,
     {"inventory"},
     "CSV",
     "Each device's own settings on top of the others: a CSV file whose first column is serial or port"},
    {TEST, {"test"}, "walk|step", "The relay diagnostic every board runs last"},
    {REPORT, {"report"}, "FILE", "Append one JSON line per board to FILE; a board with status 0 there is skipped"},
    {AGAIN, {"again"}, "", "Serve boards again that this run or the report has served"},
    {CHECK, {"check"}, "", "Check the files (template, inventory, image) and send nothing; no device is needed"},
    {HEADER_VERSION,
     {"version"},
     "X.Y.Z",
     "The version the header names: major, minor and patch, each a number from 0 to 255"},
    {FORCE, {"force"}, "", "Replace OUT if it exists"},
};

// The name is the exact text typed, with one space between the words of a group's command. A
// group's first word must not also be a command by itself: parse_arguments tests for groups first
// and would not get to the single word.
struct CommandSpec
{
    QString name;
    QString synopsis;
    QString summary;
    // An OR of Option bits. With 0 the usage line also leaves out "[options]", as for help.
    unsigned options;
    int min_arguments;
    int max_arguments;
    // Printed as it stands, so the text carries its own line breaks and ends in a newline.
    QString details; // more of the command's help, or empty
};

// The text broken into lines of at most `width`, the first starting at `column`, the others
// indented to it.
QString wrapped(const QString &text, int column, int width = HELP_WIDTH)
{
    const QString indent(column, QLatin1Char(' '));
    QString out;
    // Counts the characters after the indent, so the column is added in each comparison. With
    // column 24 and width 80 a line holds 56 characters: after 50 of them a word of 5 makes 24 +
    // 50 + 1 + 5 = 80 and stays, while a word of 6 starts a new line.
    qsizetype line_length = 0;
    // Splitting at spaces and skipping empty parts turns a run of spaces into one. A line break
    // inside the text is no separator and would be counted as part of a word.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The test for a non-empty line lets a word longer than the whole line stand alone and run
        // over the width, instead of leaving an empty line before it.
        if (line_length > 0 && column + line_length + 1 + word.size() > width) {
            out += QLatin1Char('\n') + indent;
            line_length = 0;
        } else if (line_length > 0) {
            out += QLatin1Char(' ');
            ++line_length;
        }
        out += word;
        line_length += word.size();
    }
    return out;
}

// A paragraph of the help, from the left margin.
QString paragraph(const QString &text)
{
    // The closing newline is what a command's details need, since help adds none after them.
    return wrapped(text, 0, PARAGRAPH_WIDTH) + QLatin1Char('\n');
}

// "walk|step", and "walk: up to 20 s, step: up to 12 s".
QString diagnostic_synopsis()
{
    return device_vocabulary::diagnostic_names().join(QLatin1Char('|'));
}

QString diagnostic_limits()
{
    QStringList limits;
    for (const device_vocabulary::Diagnostic &diagnostic : device_vocabulary::DIAGNOSTICS)
        limits.append(QStringLiteral("%1: up to %2 s").arg(diagnostic.name).arg(diagnostic.timeout));
    return limits.join(QStringLiteral(", "));
}

// Built on first use: the texts that name keys or scenarios come from the core's tables.
const std::vector<CommandSpec> &commands()
{
    // Later calls return the same vector, which nothing changes after it is built, so the pointers
    // that find_command hands out stay valid. The order of the rows is the order of the commands
    // in the general help.
    static const std::vector<CommandSpec> table = {
        {"ports", "", "List the serial ports; with --probe, mark those a StationZelvo answers on", JSON | PROBE, 0, 0,
         "Without --probe nothing is written to any port.\n"},
        {"info", "", "Show the device type, firmware version and configuration", DEVICE_OPTIONS, 0, 0,
         "The password shows as ****.\n"},
        {"get", "[KEY...]", "Print settings from the configuration dump (all of them without KEY)", DEVICE_OPTIONS, 0,
         ANY, paragraph(setting_rules::keys_help())},
        {"set", "KEY=VALUE...", "Write settings, save them to flash and read them back",
         DEVICE_OPTIONS | NO_SAVE | INVENTORY | CHECK, 0, ANY,
         "Every value is checked before anything is sent; the settings go out in the order\n"
         "the window saves them, and a value that does not read back, or a read-back cut\n"
         "short, is an error. Once the first setting is out, Ctrl-C (SIGTERM, SIGHUP)\n"
         "waits for the rest, the save and the read-back. With --inventory each device's\n"
         "row goes on top of KEY=VALUE (which may then be left out).\n"},
        {"backup", "FILE", "Save the configuration as JSON (with several ports FILE is a folder)", DEVICE_OPTIONS, 1, 1,
         "The file is created with mode 0600. It holds the password only when the device\n"
         "discloses it. A dump that lacks a setting is cut: nothing is written. With several\n"
         "ports each device's file is FILE/SERIAL.json, after its USB serial number, or\n"
         "after its port name where it has none.\n"},
        {"restore", "FILE", "Write a backup's settings, save them to flash and read them back",
         DEVICE_OPTIONS | INVENTORY | CHECK, 1, 1,
         "A file that is not a valid backup is refused before anything is sent. A backup\n"
         "without a password leaves the device's password as it is. With several ports FILE\n"
         "is a folder of backups named as backup names them; with --inventory it is one\n"
         "backup, the template, and each device's row goes on top of it.\n"},
        {"flash", "IMAGE", "Upload a firmware image and apply it", DEVICE_OPTIONS | WAIT | FAST | KEEP_SETTINGS, 1, 1,
         "With --wait the device must go away and come back running the image's header\n"
         "version. Ctrl-C cancels the upload before APPLY. --keep-settings (with --wait)\n"
         "reads the settings first (a dump that lacks one flashes nothing) and restores\n"
         "those the update changed; a device that does not come back running the image\n"
         "gets no restore. The settings are kept in memory only.\n"},
        {"test", diagnostic_synopsis(), QStringLiteral("Run a relay diagnostic (%1)").arg(diagnostic_limits()),
         DEVICE_OPTIONS, 1, 1, ""},
        {"ping", "", "Ping the device and report the latency", DEVICE_OPTIONS | COUNT, 0, 0,
         "Reports the minimum, median and 99th percentile; an unanswered ping is an error.\n"},
        {"line", "", "Serve boards as they are plugged in: flash, configure, test and report each", LINE_OPTIONS, 0, 0,
         "Watches for boards matching -p (quoted patterns) or, with --all, for new ports on\n"
         "which a StationZelvo answers. Each new board, in parallel with the others: its type\n"
         "checked, the image flashed, back within --wait (default 60 s) running the image's\n"
         "version, the template (--config) and its inventory row written and read back, the\n"
         "test (--test) run; then one line and one report record. Ctrl-C stops watching, lets\n"
         "the boards under way end (no APPLY after it) and exits with the worst board's status.\n"
         "--keep-settings, in place of --config and --inventory, keeps each board's own\n"
         "settings: read before its flash and restored after its reboot where they changed.\n"},
        {"image info", "FILE", "Show a firmware image's metadata header, CRC-32, chunks and flash time", JSON, 1, 1,
         "Nothing is sent: no device is needed. The CRC-32 and the chunks are those of the whole\n"
         "file, header included, as flash sends it; the times are the least the upload's own waits\n"
         "take, with a device that answers at once.\n"},
        {"image make", "--version X.Y.Z IN OUT", "Write a metadata header in front of a raw image",
         JSON | HEADER_VERSION | FORCE, 2, 2,
         "OUT is IN behind a 16-byte header that names the version, which the window shows and\n"
         "flash --wait checks. An IN that has a header already is refused, and an OUT that\n"
         "exists unless --force is given; OUT is written whole or not at all.\n"},
        {"help", "[COMMAND]", "Show the help of a command", 0, 0, 1, ""},
    };
    return table;
}

// Stands outside OPTIONS because every command accepts it and no mask has a bit for it. For the
// same reason help writes its line by hand.
const QCommandLineOption HELP_OPTION({"h", "help"}, "Show this help");

// Matches the full name exactly: "image info" is found, "image" alone is not. A null result means
// an unknown command, which callers turn into a usage error or an empty help text. The pointer
// leads into the static table and must not be freed.
const CommandSpec *find_command(const QString &name)
{
    for (const CommandSpec &command : commands()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

// The commands of a group ("image info" and "image make" of "image"), in the table's order.
QStringList group_commands(const QString &group)
{
    // The space added to the group keeps a mere beginning of a word from matching: "image" finds
    // both image commands, "im" finds none. An empty list is how callers learn that a word is not
    // a group.
    QStringList names;
    for (const CommandSpec &command : commands()) {
        if (command.name.startsWith(group + QLatin1Char(' ')))
            names.append(command.name);
    }
    return names;
}

// "info or make" for a group's messages.
QString group_choices(const QString &group)
{
    QStringList words;
    for (const QString &name : group_commands(group))
        words.append(name.section(QLatin1Char(' '), 1));
    return words.join(QStringLiteral(" or "));
}

// Giving QCommandLineOption a value name is what makes the parser demand a value; without one the
// option is a switch.
QCommandLineOption make_option(const OptionEntry &entry)
{
    QCommandLineOption option(entry.names, QString::fromUtf8(entry.description));
    if (*entry.value_name)
        option.setValueName(QString::fromUtf8(entry.value_name));
    return option;
}

// Two spaces go before the left part and at least two after it. A label of 20 characters gives 2 +
// 20 + 2 = 24 and keeps its description beside it; one of 21 puts the description on the next
// line, at the same column.
QString column(const QString &left, const QString &right)
{
    const QString padded = QStringLiteral("  ") + left;
    if (padded.size() + 2 > HELP_COLUMN)
        return padded + QLatin1Char('\n') + QString(HELP_COLUMN, QLatin1Char(' ')) + wrapped(right, HELP_COLUMN)
               + QLatin1Char('\n');
    return padded.leftJustified(HELP_COLUMN) + wrapped(right, HELP_COLUMN) + QLatin1Char('\n');
}

// One-letter names get one dash and longer ones two: the names c and count with the value name N
// become "-c, --count N".
QString option_label(const OptionEntry &entry)
{
    QStringList names;
    for (const QString &name : entry.names)
        names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    QString label = names.join(QStringLiteral(", "));
    if (*entry.value_name)
        label += QLatin1Char(' ') + QString::fromUtf8(entry.value_name);
    return label;
}

// Builds a refusal in two forms: text is the full line for standard error, with the program name
// and a hint at the right help topic, and reason is the error alone, for the JSON document.
// Without a command the hint is the general help.
Parsed usage(const QString &error, const QString &command = {})
{
    Parsed parsed;
    parsed.action = Action::Usage;
    parsed.invocation.command = command;
    const QString hint = command.isEmpty() ? QStringLiteral("help") : QStringLiteral("help ") + command;
    // All values go into one arg call, so a "%1" that the user typed and the error quotes is not
    // taken for a placeholder. Chained calls would replace it.
    parsed.text = QStringLiteral("%1: %2 (see '%1 %3')").arg(QLatin1String(PROGRAM), error, hint);
    parsed.reason = error;
    return parsed;
}

Parsed text_result(Action action, const QString &text)
{
    Parsed parsed;
    parsed.action = action;
    parsed.text = text;
    return parsed;
}

// Refuses what toInt cannot read as a decimal int, such as an empty text, "1.5", "10x" or a number
// too large for int, and then zero and negative numbers.
std::optional<int> positive_number(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

// "walk or step" for the messages that name the scenarios.
QString diagnostic_choices()
{
    return device_vocabulary::diagnostic_names().join(QStringLiteral(" or "));
}

// The checks that the parser cannot make: how many arguments, which combinations, which values.
QString invocation_problem(const CommandSpec &command, const Invocation &invocation)
{
    // The first problem found is the one reported, and an empty result means that the invocation
    // may run. The argument count comes first because later checks read the first argument without
    // testing that there is one.
    const qsizetype count = invocation.arguments.size();
    const bool is_set = invocation.command == QLatin1String("set");
    // set needs something to write: KEY=VALUE, or each device's row.
    if (count < command.min_arguments || (is_set && count == 0 && invocation.inventory.isEmpty()))
        return QStringLiteral("%1 needs %2").arg(command.name, command.synopsis);
    // ANY is -1, so it has to be excluded before the comparison, or every count would be too many.
    // The message names just the surplus: "backup a b c" reports "b c".
    if (command.max_arguments != ANY && count > command.max_arguments)
        return QStringLiteral("too many arguments: %1").arg(invocation.arguments.mid(command.max_arguments).join(' '));
    // Commands without the PORT bit, such as ports and the image commands, skip the whole block.
    if (command.options & PORT) {
        // An empty name would open /dev itself.
        if (invocation.ports.contains(QString()))
            return QStringLiteral("-p needs a port name, not an empty text");
        if (invocation.serials.contains(QString()))
            return QStringLiteral("--serial needs a serial number, not an empty text");
        // Ports from the environment count as named here, because parse_command has already put
        // them into the list. It does so only when --all is absent, so the variable cannot cause
        // the conflict reported below.
        const bool named = !invocation.ports.isEmpty() || !invocation.serials.isEmpty();
        // A check opens no device, so it needs none.
        if (!named && !invocation.all && !invocation.check)
            return QStringLiteral("%1 needs a port: -p NAME%2 or --all (or %3)")
                .arg(command.name, (command.options & SERIAL) ? QStringLiteral(", --serial SN") : QString(),
                     QLatin1String(PORT_VARIABLE));
        // The wording follows the command's mask: line takes no --serial, so its message does not
        // mention one.
        if (named && invocation.all)
            return (command.options & SERIAL) ? QStringLiteral("use -p or --serial, or --all, not both")
                                              : QStringLiteral("use -p or --all, not both");
        // Every name is judged before any device is opened: a bad URL among good ports must not
        // leave the others written, flashed or tested.
        for (const QString &name : invocation.ports) {
            // Plain names, paths and patterns pass unjudged; just URLs are parsed. The message
            // says when a bad URL came from the environment, since the user would not find it in
            // the command typed.
            QString reason;
            if (PortUrl::is_url(name) && !PortUrl::parse(name, &reason))
                return QStringLiteral("%1: %2%3")
                    .arg(name, reason,
                         invocation.ports_from_environment
                             ? QStringLiteral(" (from %1)").arg(QLatin1String(PORT_VARIABLE))
                             : QString());
        }
    }
    // Taking the first argument is sound because test requires one and the count was checked
    // above.
    if (invocation.command == QLatin1String("test")
        && !device_vocabulary::find_diagnostic(invocation.arguments.first()))
        return QStringLiteral("unknown test '%1': %2").arg(invocation.arguments.first(), diagnostic_choices());
    if (invocation.command == QLatin1String("image make")) {
        // An absent --version and one with an empty value look the same here, and both get the
        // message that the option is needed.
        if (invocation.header_version.isEmpty())
            return QStringLiteral("image make needs --version X.Y.Z");
        if (!firmware_header::version_word(invocation.header_version))
            return QStringLiteral("--version takes X.Y.Z, each a number from 0 to 255, not '%1'")
                .arg(invocation.header_version);
    }
    // wait_seconds is unset when --wait was not given. This holds for flash alone: line takes
    // --keep-settings without --wait, and its help gives a default wait of 60 s.
    if (invocation.command == QLatin1String("flash") && invocation.keep_settings && !invocation.wait_seconds)
        return QStringLiteral("--keep-settings needs --wait: the settings are restored once the device is back");
    if (invocation.command == QLatin1String("line")) {
        if (invocation.image.isEmpty())
            return QStringLiteral("line needs an image: --image IMAGE");
        if (invocation.keep_settings && (!invocation.config.isEmpty() || !invocation.inventory.isEmpty()))
            return QStringLiteral("--keep-settings keeps each board's own settings: use it without --config and "
                                  "--inventory");
        // An empty name means that no diagnostic was asked for, which is allowed; any other name
        // must be a known one.
        if (!invocation.test.isEmpty() && !device_vocabulary::find_diagnostic(invocation.test))
            return QStringLiteral("unknown test '%1': %2").arg(invocation.test, diagnostic_choices());
    }
    return {};
}

// The order of the steps decides which answer wins. A parser error comes first, then --help, so
// "flash --help" works without an image or a port, but an unknown option beside --help is still an
// error. The help command answers next, and the rest fill an Invocation and have it checked.
Parsed parse_command(const CommandSpec &command, const QStringList &arguments, const QStringList &default_ports)
{
    const QString &name = command.name;
    QCommandLineParser parser;
    // A single dash introduces short options, so "-pttyACM0" is -p with the value ttyACM0 and not
    // a long option of that name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOption(HELP_OPTION);
    // Just the command's own options are registered, so an option that belongs to another command
    // is refused as unknown instead of being silently ignored.
    for (const OptionEntry &entry : OPTIONS) {
        if (command.options & entry.flag)
            parser.addOption(make_option(entry));
    }
    // The parser takes the program's name first.
    if (!parser.parse(QStringList{QLatin1String(PROGRAM)} + arguments))
        return usage(parser.errorText(), name);
    if (parser.isSet(HELP_OPTION))
        return text_result(Action::Help, help(name));
    // help ends in this block and does not reach invocation_problem, so its limit of one topic is
    // enforced here.
    if (name == QLatin1String("help")) {
        QStringList topics = parser.positionalArguments();
        // "help image make" is one command's help.
        if (topics.size() == 2 && !group_commands(topics.first()).isEmpty())
            topics = QStringList{topics.join(QLatin1Char(' '))};
        // Without a topic, value(0) is empty and help returns the general text. An empty result
        // therefore means too many topics or an unknown one, and first() below has an element to
        // return in both cases.
        const QString text = topics.size() > 1 ? QString() : help(topics.value(0));
        if (!text.isEmpty())
            return text_result(Action::Help, text);
        Parsed refused = usage(topics.size() > 1 ? QStringLiteral("help takes one command")
                                                 : QStringLiteral("unknown command '%1'").arg(topics.first()));
        // usage was called without a command so that the hint points at the general help; the name
        // is added afterwards for the JSON document.
        refused.invocation.command = name;
        return refused;
    }

    Parsed parsed;
    parsed.action = Action::Run;
    Invocation &invocation = parsed.invocation;
    invocation.command = name;
    invocation.arguments = parser.positionalArguments();
    // The mask is tested first because QCommandLineParser prints a warning when asked about an
    // option it was not given. Fields of options that a command does not take thus stay false, or
    // empty through value_of.
    const auto is_set = [&](Option flag, const char *option) {
        return (command.options & flag) && parser.isSet(QLatin1String(option));
    };
    const auto value_of = [&](Option flag, const char *option) {
        return (command.options & flag) ? parser.value(QLatin1String(option)) : QString();
    };
    // values returns every occurrence in the order typed, which is what lets -p and --serial be
    // repeated. The options read through value_of keep the last one given.
    if (command.options & PORT)
        invocation.ports = parser.values(QStringLiteral("port"));
    if (command.options & SERIAL)
        invocation.serials = parser.values(QStringLiteral("serial"));
    invocation.all = is_set(ALL, "all");
    // The environment's ports are a fallback, not an addition: a single -p, --serial or --all on
    // the command line sets the whole list aside. The flag records their origin for the message
    // about a bad URL.
    if ((command.options & PORT) && invocation.ports.isEmpty() && invocation.serials.isEmpty() && !invocation.all
        && !default_ports.isEmpty()) {
        invocation.ports = default_ports;
        invocation.ports_from_environment = true;
    }
    invocation.inventory = value_of(INVENTORY, "inventory");
    invocation.check = is_set(CHECK, "check");
    invocation.image = value_of(IMAGE, "image");
    invocation.config = value_of(CONFIG, "config");
    invocation.test = value_of(TEST, "test");
    invocation.report = value_of(REPORT, "report");
    invocation.again = is_set(AGAIN, "again");
    invocation.json = is_set(JSON, "json");
    invocation.probe = is_set(PROBE, "probe");
    invocation.no_save = is_set(NO_SAVE, "no-save");
    invocation.fast = is_set(FAST, "fast");
    invocation.keep_settings = is_set(KEEP_SETTINGS, "keep-settings");
    invocation.verbose = is_set(VERBOSE, "verbose");
    invocation.header_version = value_of(HEADER_VERSION, "version");
    invocation.force = is_set(FORCE, "force");
    // wait_seconds stays unset without --wait, so that "not given" can be told from any number. A
    // value that is not a positive number ends here and does not pass for an absent option.
    if (is_set(WAIT, "wait")) {
        invocation.wait_seconds = positive_number(parser.value(QStringLiteral("wait")));
        if (!invocation.wait_seconds)
            return usage(QStringLiteral("--wait needs a whole number of seconds, at least 1"), name);
    }
    if (is_set(COUNT, "count")) {
        // The number goes through a local optional, so that without -c the field keeps the value
        // an Invocation starts with.
        const std::optional<int> count = positive_number(parser.value(QStringLiteral("count")));
        if (!count)
            return usage(QStringLiteral("-c needs a whole number, at least 1"), name);
        invocation.count = *count;
    }
    const QString problem = invocation_problem(command, invocation);
    if (!problem.isEmpty()) {
        // The refusal takes over the whole invocation, not just the command's name, so the caller
        // still sees what was asked for, --json included.
        Parsed refused = usage(problem, name);
        refused.invocation = invocation;
        return refused;
    }
    return parsed;
}

// The command is sought at the front of the list, so options have to follow it: "--json info" is
// refused as an unknown option. The program's own --help and --version count only as the first
// argument.
Parsed parse_arguments(const QStringList &arguments, const QStringList &default_ports)
{
    if (arguments.isEmpty())
        return usage(QStringLiteral("no command given"));
    const QString first = arguments.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h"))
        return text_result(Action::Help, help());
    if (first == QLatin1String("--version"))
        return text_result(Action::Version, version_text());
    if (!group_commands(first).isEmpty()) {
        // value(1) is empty when the group stands alone. No command is named "image " with nothing
        // after it, so that case falls through to the message that lists the choices.
        const QString word = arguments.value(1);
        if (word == QLatin1String("--help") || word == QLatin1String("-h"))
            return text_result(Action::Help, help(first));
        const CommandSpec *command = find_command(first + QLatin1Char(' ') + word);
        if (command)
            return parse_command(*command, arguments.mid(2), default_ports);
        // The group's name goes along as the command, which makes the hint "help image", a topic
        // that help accepts.
        return usage(word.isEmpty()
                         ? QStringLiteral("%1 needs %2").arg(first, group_choices(first))
                         : QStringLiteral("unknown %1 command '%2': %3").arg(first, word, group_choices(first)),
                     first);
    }
    const CommandSpec *command = find_command(first);
    if (!command) {
        return usage(first.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option '%1'").arg(first)
                                                        : QStringLiteral("unknown command '%1'").arg(first));
    }
    return parse_command(*command, arguments.mid(1), default_ports);
}

} // namespace

Parsed parse(const QStringList &arguments, const QStringList &default_ports)
{
    Parsed parsed = parse_arguments(arguments, default_ports);
    // A usage error still answers in JSON when JSON was asked for, whatever else is wrong.
    if (parsed.action == Action::Usage && arguments.contains(QStringLiteral("--json")))
        parsed.invocation.json = true;
    return parsed;
}

// Splits at any run of white space, so "ttyACM0  ttyACM1" gives two names. An empty or blank value
// gives an empty list, which parse_command treats as no default at all.
QStringList default_ports(const QString &value)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return value.split(blanks, Qt::SkipEmptyParts);
}

// Answers an empty name with the general help, a group with the help of each member, and a command
// with its own page. An unknown name gives an empty text, which parse_command takes as the sign to
// refuse it.
QString help(const QString &command_name)
{
    const QString program = QLatin1String(PROGRAM);
    if (command_name.isEmpty()) {
        QString text = QStringLiteral("Usage: %1 COMMAND [options] [arguments]\n\n"
                                      "Configures, updates and tests StationZelvo antenna-switching controllers on\n"
                                      "their USB serial ports, one or many at once.\n\nCommands:\n")
                           .arg(program);
        for (const CommandSpec &command : commands())
            text += column(command.name, command.summary);
        text += QStringLiteral("\nOptions:\n");
        text += column(QStringLiteral("-h, --help"), QStringLiteral("Show this help"));
        text += column(QStringLiteral("--version"), QStringLiteral("Show the version"));
        // arg applies to this closing piece alone, not to the summaries already in the text. The
        // numbers pick the values, so %2, the variable's name, may come before %1, the program's.
        text += QStringLiteral(
                    "\nWith several -p (or --all) a command runs on every device at once and ends with a summary.\n"
                    "Without -p, --serial or --all the ports are those in %2 (names, paths, URLs or\n"
                    "patterns, separated by spaces).\n"
                    "Exit status: 0 success, 1 the device refused or an operation failed, 2 usage error,\n"
                    "3 the port could not be opened or the link was lost (with several devices, the worst).\n"
                    "Ctrl-C, SIGTERM and SIGHUP cancel every device's work at once (settings that set or\n"
                    "restore has begun are finished, saved and read back first), print the summary, then\n"
                    "end the program by that signal (status 130, 143 or 129 in a shell); a second one ends\n"
                    "it at once. A line ends at any of them: it exits with the worst board's status.\n"
                    "Run '%1 help COMMAND' for a command's options.\n")
                    .arg(program, QLatin1String(PORT_VARIABLE));
        return text;
    }
    // A group's help is built by calling help again for each member. A member such as "image info"
    // has no commands below it, so the calls go one level deep.
    if (const QStringList members = group_commands(command_name); !members.isEmpty()) {
        QStringList texts;
        for (const QString &member : members)
            texts.append(help(member));
        return texts.join(QLatin1Char('\n'));
    }
    const CommandSpec *command = find_command(command_name);
    if (!command)
        return {};
    QString usage_line = QStringLiteral("Usage: %1 %2").arg(program, command->name);
    if (command->options)
        usage_line += QStringLiteral(" [options]");
    if (!command->synopsis.isEmpty())
        usage_line += QLatin1Char(' ') + command->synopsis;
    // The full stop is added here, so summaries in the table are written without one; the general
    // help prints them bare.
    QString text = usage_line + QStringLiteral("\n\n") + command->summary + QStringLiteral(".\n");
    text += QStringLiteral("\nOptions:\n");
    // The same mask test as in parse_command, so a command's page lists exactly the options its
    // parser accepts, with -h added below.
    for (const OptionEntry &entry : OPTIONS) {
        if (command->options & entry.flag)
            text += column(option_label(entry), QString::fromUtf8(entry.description));
    }
    text += column(QStringLiteral("-h, --help"), QStringLiteral("Show this help"));
    if (!command->details.isEmpty())
        text += QLatin1Char('\n') + command->details;
    return text;
}

QString version_text()
{
    return QStringLiteral("%1 %2").arg(QLatin1String(PROGRAM), QLatin1String(APP_VERSION));
}

} // namespace command_line
