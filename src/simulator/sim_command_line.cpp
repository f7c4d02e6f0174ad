/*
 * Turns the argument list into the fields of SimCommandLine, or into one line of text that says
 * what is wrong. The options are declared first, the help text is built from them, and then the
 * arguments are parsed and each value is checked against its range. The two helpers share a
 * contract: an empty text means success, and the target is written only then. The checks run in a
 * fixed order and the first failure ends them, so a caller hears of one mistake at a time.
 */
#include "sim_command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include "unknown_options.h"

#include <climits>
#include <cmath>

namespace {

// Each name serves both the declaration and the lookup. QCommandLineParser answers a name that was
// not declared with a warning and an empty value, so the two must not drift apart.
const QString COUNT = QStringLiteral("count");
const QString BY_ID = QStringLiteral("by-id");
const QString PLUG_EVERY = QStringLiteral("plug-every");
const QString UNPLUG_AFTER = QStringLiteral("unplug-after");
const QString DIAG_MS = QStringLiteral("diag-ms");
const QString REBOOT_SILENCE_MS = QStringLiteral("reboot-silence-ms");
const QString LOG = QStringLiteral("log");

// A whole number from `least` to `most`; the empty text, or why not.
QString read_whole(const QCommandLineParser &parser, const QString &name, int least, int most, int *value)
{
    bool ok = false;
    // An option that was not given yields its declared default, so no isSet() is needed. toInt()
    // clears ok for empty text, for "2.5" and for a number too big for an int.
    const int number = parser.value(name).toInt(&ok);
    if (ok && number >= least && number <= most) {
        *value = number;
        return {};
    }
    // INT_MAX stands for "no upper limit" in the message: --diag-ms=-5 gives "of at least 0",
    // --count=65 gives "from 1 to 64".
    const QString range = most == INT_MAX ? QStringLiteral("of at least %1").arg(least)
                                          : QStringLiteral("from %1 to %2").arg(least).arg(most);
    return QStringLiteral("--%1 takes a whole number %2, not \"%3\"").arg(name, range, parser.value(name));
}

// Seconds above 0, fractions allowed ("0.25"); the empty text, or why not.
QString read_seconds(const QCommandLineParser &parser, const QString &name,
                     std::optional<SimCommandLine::Duration> *value)
{
    // These options have no default, so an absent one leaves the optional empty, which the caller
    // reads as "not asked for".
    if (!parser.isSet(name))
        return {};
    bool ok = false;
    const double seconds = parser.value(name).toDouble(&ok);
    if (ok && std::isfinite(seconds) && seconds > 0 && seconds <= SimCommandLine::MAX_SECONDS) {
        *value = std::chrono::duration_cast<SimCommandLine::Duration>(std::chrono::duration<double>(seconds));
        return {};
    }
    // The typed text is filled in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("--%1 takes a number of seconds above 0 and at most %2, not \"%3\"")
        .arg(name)
        .arg(SimCommandLine::MAX_SECONDS)
        .arg(parser.value(name));
}

} // namespace

QString SimCommandLine::read(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated StationZelvo controllers, each on a pseudo-terminal of its own, served until\n"
                       "interrupted. With --plug-every the boards appear one after another, with --unplug-after\n"
                       "each vanishes again; --count is how many boards the run plugs in all, and the run ends\n"
                       "once --unplug-after has taken the last one."));
    // Not addHelpOption(): its --help-all lists Qt's own options, of which the program takes none.
    const QCommandLineOption help_option({QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Displays help on commandline options."));
    parser.addOption(help_option);
    parser.addOptions({
        {COUNT, QStringLiteral("Plug N boards (1 to %1), each on its own pseudo-terminal.").arg(MAX_BOARDS),
         QStringLiteral("N"), QStringLiteral("1")},
        {BY_ID,
         QStringLiteral("Keep a link per board in DIR, named as udev names it in /dev/serial/by-id "
                        "(usb-Zelvo_StationZelvo_SERIAL-if00); DIR is made if missing."),
         QStringLiteral("DIR")},
        {PLUG_EVERY,
         QStringLiteral("Plug the first board at once and another every S seconds (0.5 for half a second)."),
         QStringLiteral("S")},
        {UNPLUG_AFTER,
         QStringLiteral("Unplug each board S seconds after it was plugged: its link goes and its line hangs up."),
         QStringLiteral("S")},
        {DIAG_MS, QStringLiteral("Duration of a diagnostic run."), QStringLiteral("ms"), QStringLiteral("300")},
        {REBOOT_SILENCE_MS,
         QStringLiteral("Silence after a reboot or an update (%1 by default; -1: for good).")
             .arg(DEFAULT_REBOOT_SILENCE_MS),
         QStringLiteral("ms"), QString::number(DEFAULT_REBOOT_SILENCE_MS)},
        {LOG, QStringLiteral("Print every request received.")},
    });
    // Has to come before helpText() and parse(), so that both know the options it adds.
    DeviceOptions::add_to(parser);

    // The parser does not know the program's name without an application object.
    const QString program = QFileInfo(arguments.value(0)).fileName();
    const QString text = parser.helpText();
    // Swaps the first line of Qt's text for one with the right name: "/usr/bin/zelvo-sim" gives
    // "Usage: zelvo-sim [options]". Done before parsing, so help_text is filled even when an error
    // is returned.
    help_text = QStringLiteral("Usage: %1 [options]").arg(program) + text.mid(text.indexOf(QLatin1Char('\n')));

    if (!parser.parse(arguments))
        return usage_error_text(parser, arguments);
    // Help wins over stray arguments and bad values, since those are checked later: "--help
    // --count 0" returns no error. An unknown option beside it is still refused above.
    help = parser.isSet(help_option);
    if (help)
        return {};
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unrecognized arguments: %1").arg(parser.positionalArguments().join(QLatin1Char(' ')));

    // Fields read before a failure keep their new values: "--count 5 --plug-every 0" sets count to
    // 5 and returns the message about --plug-every.
    QString error = read_whole(parser, COUNT, 1, MAX_BOARDS, &count);
    if (error.isEmpty())
        error = read_whole(parser, DIAG_MS, 0, INT_MAX, &diag_ms);
    if (error.isEmpty())
        error = read_whole(parser, REBOOT_SILENCE_MS, -1, INT_MAX, &reboot_silence_ms);
    if (error.isEmpty())
        error = read_seconds(parser, PLUG_EVERY, &plug_every);
    if (error.isEmpty())
        error = read_seconds(parser, UNPLUG_AFTER, &unplug_after);
    if (!error.isEmpty())
        return error;
    if (parser.isSet(BY_ID)) {
        // An empty by_id_dir means no links, so "--by-id=" is refused instead of silently turning
        // the links off.
        by_id_dir = parser.value(BY_ID);
        if (by_id_dir.isEmpty())
            return QStringLiteral("--%1 takes a directory, not \"\"").arg(BY_ID);
    }
    log = parser.isSet(LOG);
    // error is still empty here, so what is returned is whatever this last reader puts into it.
    device.read(parser, &error);
    return error;
}
