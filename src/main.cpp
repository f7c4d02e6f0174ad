#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <thread>

#ifdef ZELVO_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "app_identity.h"
#include "app_translations.h"
#include "console.h"
#include "main_window.h"
#include "serial_manager.h"
#include "version.h"

namespace {

// Usage errors end with this status, before anything else is printed or shown.
constexpr int EXIT_USAGE = 2;
constexpr int BANNER_WIDTH = 50;

// The parser runs before the application object exists, so it cannot learn the program's name
// by itself; the usage line is put right here.
QString help_text(const QCommandLineParser &parser, const QString &program)
{
    QString text = parser.helpText();
    const int end_of_first_line = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: %1 [options]").arg(program) + text.mid(end_of_first_line);
}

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

// The parser's reason, with unknown options named as they were typed.
QString parse_error(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList typed = typed_unknown_options(arguments, parser.unknownOptionNames());
    if (typed.isEmpty())
        return parser.errorText();
    if (typed.size() == 1)
        return QStringLiteral("Unknown option %1.").arg(typed.constFirst());
    return QStringLiteral("Unknown options: %1.").arg(typed.join(QStringLiteral(", ")));
}

int usage_error(const QString &program, const QString &message)
{
    std::fprintf(stderr, "Usage: %s [options]\n%s: error: %s\n", qPrintable(program), qPrintable(program),
                 qPrintable(message));
    return EXIT_USAGE;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString program = argc > 0 ? QFileInfo(arguments.constFirst()).fileName() : QStringLiteral("setup-zelvo");

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Setup Zelvo - STM32 Configuration Tool"));
    // Not addHelpOption(): it adds --help-all, which advertises Qt's own options, and the program
    // takes none of them.
    const QCommandLineOption help_option({QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Displays help on commandline options."));
    parser.addOption(help_option);
    const QCommandLineOption debug_option(QStringLiteral("debug"), QStringLiteral("Enable debug/verbose mode"));
    parser.addOption(debug_option);

    // parse() rather than process(): process() would end a usage error with status 1, and it
    // needs the application object, which must not exist before the command line was accepted.
    if (!parser.parse(arguments))
        return usage_error(program, parse_error(parser, arguments));
    if (parser.isSet(help_option)) {
        std::fputs(qPrintable(help_text(parser, program)), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage_error(
            program,
            QStringLiteral("unrecognized arguments: %1").arg(parser.positionalArguments().join(QLatin1Char(' '))));

    DEBUG = parser.isSet(debug_option);
    if (DEBUG) {
        const QString rule(BANNER_WIDTH, QLatin1Char('='));
        console_line(rule);
        console_line(QStringLiteral("DEBUG MODE ENABLED"));
        console_line(rule);
    }
    console_line(QStringLiteral("Starting Setup Zelvo..."));

    // Two slow first steps of start-up run on their own threads while the application and the
    // window are built: the port scan that fills the port list, and loading the font configuration,
    // which the first text drawn would otherwise wait for (fontconfig's loading is thread-safe, and
    // Qt's own call then finds it done).
    SerialManager::prefetch_available_ports();
#ifdef ZELVO_HAVE_FONTCONFIG
    std::thread font_configuration([] { FcInit(); });
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    set_app_desktop_file_name();
    // The window speaks the user's language; the console lines above and below stay English.
    install_translations(QLocale::system());

    MainWindow window;
    window.show();
#ifdef ZELVO_HAVE_FONTCONFIG
    font_configuration.join();
#endif
    return app.exec();
}
