#include "app_command_line.h"

#include <QFileInfo>

#include <cstdio>

#include "console.h"
#include "unknown_options.h"

namespace {

constexpr int BANNER_WIDTH = 50;

QStringList main_arguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

AppCommandLine::AppCommandLine(int argc, char *argv[], const QString &description)
    : AppCommandLine(main_arguments(argc, argv), description)
{}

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

QString AppCommandLine::parse_error() const
{
    return usage_error_text(parser_, arguments_);
}
