// setup-zelvo-demo: the program's window with simulated StationZelvo devices in its port list, to
// try it without hardware. The command line picks how many devices there are and how they
// misbehave.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <cstdio>

#include "app_translations.h"
#include "console.h"
#include "demo_devices.h"
#include "demo_window.h"
#include "device_options.h"
#include "main_window.h"
#include "serial_manager.h"
#include "version.h"

namespace {

// Usage errors end with this status, before anything is shown, as with the program itself.
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_DEVICE = 1;
// Base name of the demo's own menu entry, share/applications/setup-zelvo-demo.desktop: its windows
// are grouped with it, not with the program's.
const QString DESKTOP_FILE_NAME = QStringLiteral("setup-zelvo-demo");

struct CommandLine
{
    bool help = false;
    bool debug = false;
    int device_count = 1;
    DeviceOptions options;
};

// Reads the command line into `line`; returns what is wrong with it, or the empty text.
QString read_command_line(const QStringList &arguments, CommandLine *line, QString *help_text)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Setup Zelvo with simulated StationZelvo devices, to try it without hardware.\n"
                       "The misbehaviour options apply to every simulated device."));
    const QCommandLineOption help_option = parser.addHelpOption();
    const QCommandLineOption debug_option(QStringLiteral("debug"), QStringLiteral("Enable debug/verbose mode"));
    const QCommandLineOption devices_option(
        QStringLiteral("devices"),
        QStringLiteral("How many simulated devices to list (1 to %1).").arg(DemoDevices::MAX_DEVICES),
        QStringLiteral("N"), QStringLiteral("1"));
    parser.addOptions({debug_option, devices_option});
    DeviceOptions::add_to(parser);

    // Without an application object the parser does not know the program's name.
    *help_text =
        parser.helpText().replace(QStringLiteral("<executable_name>"), QFileInfo(arguments.value(0)).fileName());
    if (!parser.parse(arguments))
        return parser.errorText();
    line->help = parser.isSet(help_option) || parser.isSet(QStringLiteral("help-all"));
    if (line->help)
        return {};
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unrecognized arguments: %1").arg(parser.positionalArguments().join(QLatin1Char(' ')));
    bool count_ok = false;
    line->device_count = parser.value(devices_option).toInt(&count_ok);
    if (!count_ok || line->device_count < 1 || line->device_count > DemoDevices::MAX_DEVICES)
        return QStringLiteral("--devices takes a number from 1 to %1, not \"%2\"")
            .arg(DemoDevices::MAX_DEVICES)
            .arg(parser.value(devices_option));
    line->debug = parser.isSet(debug_option);
    QString error;
    line->options.read(parser, &error);
    return error;
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before the application object exists, so that --help and a usage error need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    CommandLine line;
    QString help_text;
    const QString error = read_command_line(arguments, &line, &help_text);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\nerror: %s\n", qPrintable(help_text.section(QLatin1Char('\n'), 0, 0)),
                     qPrintable(error));
        return EXIT_USAGE;
    }
    if (line.help) {
        std::fputs(qPrintable(help_text), stdout);
        return 0;
    }

    DEBUG = line.debug;
    console_line(QStringLiteral("Starting Setup Zelvo..."));
    SerialManager::prefetch_available_ports();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    QGuiApplication::setDesktopFileName(DESKTOP_FILE_NAME);
    install_translations(QLocale::system());

    // Made before the window and so gone after it: the window's link is closed before the
    // pseudo-terminals go.
    DemoDevices devices(line.device_count, line.options);
    if (!devices.start()) {
        console_error(QStringLiteral("Cannot open a pseudo-terminal for a simulated device"));
        return EXIT_NO_DEVICE;
    }
    for (const QString &path : devices.port_paths())
        console_line(QStringLiteral("Simulated StationZelvo on %1").arg(path));

    const auto window = make_demo_window(devices);
    window->show();
    return app.exec();
}
