#include "app_command_line.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

#include "console.h"

namespace {

constexpr int BANNER_WIDTH = 50;

// The arguments that hold an unknown option, as typed: the parser names the letters of a
// single-dash word one by one ("-style" as s, t, y, l, e).
QStringList typed_unknown_options(const QStringList &arguments, const QStringList &unknown)
{
    QStringList typed;
    for (const QString &argument : arguments.mid(1)) {
        // What follows "--" is positional.
        if (argument == QLatin1String("--"))
            break;
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            continue;
        const bool long_form = argument.startsWith(QLatin1String("--"));
        const QString names = long_form ? argument.mid(2).section(QLatin1Char('='), 0, 0) : argument.mid(1);
        const bool holds_unknown =
            long_form ? unknown.contains(names) : std::any_of(names.cbegin(), names.cend(), [&unknown](QChar name) {
                return unknown.contains(QString(name));
            });
        if (holds_unknown)
            typed.append(QLatin1Char('\'') + argument + QLatin1Char('\''));
    }
    return typed;
}

} // namespace

AppCommandLine::AppCommandLine(const QStringList &arguments, const QString &description)
    : arguments_(arguments),
      program_(arguments.isEmpty() ? QStringLiteral("setup-zelvo") : QFileInfo(arguments.constFirst()).fileName())
{
    parser_.setApplicationDescription(description);
    parser_.addOption(help_option_);
    parser_.addOption(debug_option_);
}

std::optional<int> AppCommandLine::parse()
{
    // parse() rather than process(): process() would end a usage error with status 1, and it
    // needs the application object, which must not exist before the command line was accepted.
    if (!parser_.parse(arguments_))
        return usage_error(parse_error());
    if (parser_.isSet(help_option_)) {
        std::fputs(qPrintable(help_text()), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (!parser_.positionalArguments().isEmpty())
        return usage_error(
            QStringLiteral("unrecognized arguments: %1").arg(parser_.positionalArguments().join(QLatin1Char(' '))));
    return std::nullopt;
}

int AppCommandLine::usage_error(const QString &message) const
{
    std::fprintf(stderr, "Usage: %s [options]\n%s: error: %s\n", qPrintable(program_), qPrintable(program_),
                 qPrintable(message));
    return EXIT_USAGE;
}

void AppCommandLine::start_console() const
{
    DEBUG = debug();
    if (DEBUG) {
        const QString rule(BANNER_WIDTH, QLatin1Char('='));
        console_line(rule);
        console_line(QStringLiteral("DEBUG MODE ENABLED"));
        console_line(rule);
    }
    console_line(QStringLiteral("Starting Setup Zelvo..."));
}

// The parser runs before the application object exists, so it cannot learn the program's name
// by itself; the usage line is put right here.
QString AppCommandLine::help_text() const
{
    const QString text = parser_.helpText();
    const int end_of_first_line = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: %1 [options]").arg(program_) + text.mid(end_of_first_line);
}

// The parser's reason, with unknown options named as they were typed.
QString AppCommandLine::parse_error() const
{
    const QStringList typed = typed_unknown_options(arguments_, parser_.unknownOptionNames());
    if (typed.isEmpty())
        return parser_.errorText();
    if (typed.size() == 1)
        return QStringLiteral("Unknown option %1.").arg(typed.constFirst());
    return QStringLiteral("Unknown options: %1.").arg(typed.join(QStringLiteral(", ")));
}
