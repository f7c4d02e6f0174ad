// setup-zelvo-demo: the program's window with simulated StationZelvo devices in its port list, to
// try it without hardware. The command line picks how many devices there are and how they
// misbehave.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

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

int usage_error(const QString &program, const QString &message)
{
    std::fprintf(stderr, "%s: error: %s\nTry '%s --help'.\n", qPrintable(program), qPrintable(message),
                 qPrintable(program));
    return EXIT_USAGE;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString program =
        argc > 0 ? QFileInfo(arguments.constFirst()).fileName() : QStringLiteral("setup-zelvo-demo");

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

    // Parsed before the application object exists, so that --help and a usage error need no
    // display.
    if (!parser.parse(arguments))
        return usage_error(program, parser.errorText());
    if (parser.isSet(help_option) || parser.isSet(QStringLiteral("help-all"))) {
        // Without an application object the parser does not know the program's name.
        std::fputs(qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"), program)), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage_error(
            program,
            QStringLiteral("unrecognized arguments: %1").arg(parser.positionalArguments().join(QLatin1Char(' '))));
    bool count_ok = false;
    const int count = parser.value(devices_option).toInt(&count_ok);
    if (!count_ok || count < 1 || count > DemoDevices::MAX_DEVICES)
        return usage_error(program, QStringLiteral("--devices takes a number from 1 to %1, not \"%2\"")
                                        .arg(DemoDevices::MAX_DEVICES)
                                        .arg(parser.value(devices_option)));
    DeviceOptions options;
    QString error;
    if (!options.read(parser, &error))
        return usage_error(program, error);

    DEBUG = parser.isSet(debug_option);
    console_line(QStringLiteral("Starting Setup Zelvo..."));
    SerialManager::prefetch_available_ports();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));

    // Made before the window and so gone after it: the window's link is closed before the
    // pseudo-terminals go.
    DemoDevices devices(count, options);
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
