#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

// The window's command line, for every program that shows the window (setup-zelvo and its demo):
// --help and --debug, the options a program adds beside them, usage errors that name an unknown
// option as it was typed, and the start-up lines. It is read before the application object
// exists, so Qt's own options (-style, -platform, --help-all) are neither offered nor taken.
class AppCommandLine
{
public:
    // Usage errors end with this status, before anything else is printed or shown.
    static constexpr int EXIT_USAGE = 2;

    // `arguments` as main() got them, the program's path first.
    AppCommandLine(const QStringList &arguments, const QString &description);
    // The same from main()'s own, read in the system's encoding as Qt reads them; the application
    // object, which would read them, does not exist yet.
    AppCommandLine(int argc, char *argv[], const QString &description);

    // Add a program's own options here, before parse().
    QCommandLineParser &parser() { return parser_; }

    // Reads the command line. Ends the program (with the status returned) after printing the help
    // or a usage error; none when it is to go on. Positional arguments are a usage error.
    std::optional<int> parse();
    // A program's own verdict on its options' values, as a usage error: printed, and the status.
    int usage_error(const QString &message) const;

    bool debug() const { return parser_.isSet(debug_option_); }
    // Sets DEBUG and writes the start-up lines: the banner with --debug, then "Starting Setup Zelvo...".
    void start_console() const;

private:
    QString help_text() const;
    QString parse_error() const;

    QStringList arguments_;
    QString program_;
    QCommandLineParser parser_;
    // Not addHelpOption(): it adds --help-all, which advertises Qt's own options.
    const QCommandLineOption help_option_{{QStringLiteral("h"), QStringLiteral("help")},
                                          QStringLiteral("Displays help on commandline options.")};
    const QCommandLineOption debug_option_{QStringLiteral("debug"), QStringLiteral("Enable debug/verbose mode")};
};
