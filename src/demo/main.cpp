// setup-zelvo-demo: the program's window with simulated StationZelvo devices in its port list, to
// try it without hardware. The command line picks how many devices there are and how they
// misbehave.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QLocale>
#include <QStringList>

#include <csignal>
#include <optional>

#include "app_command_line.h"
#include "app_translations.h"
#include "console.h"
#include "demo_devices.h"
#include "demo_ser2net.h"
#include "demo_window.h"
#include "device_options.h"
#include "main_window.h"
#include "serial_manager.h"
#include "stop_signals.h"
#include "version.h"

namespace {

constexpr int EXIT_NO_DEVICE = 1;
constexpr int EXIT_NO_SER2NET = 1;
constexpr int EXIT_BY_SIGNAL = 128;
// Base name of the demo's own menu entry, share/applications/setup-zelvo-demo.desktop: its windows
// are grouped with it, not with the program's.
const QString DESKTOP_FILE_NAME = QStringLiteral("setup-zelvo-demo");

} // namespace

int main(int argc, char *argv[])
{
    // A closed standard output (a pipe into head, a closed terminal) costs the console lines only:
    // ended by SIGPIPE, the demo would leave its ser2net's scratch folder behind.
    std::signal(SIGPIPE, SIG_IGN);
    // The window's own command line, with the demo's options beside its --help and --debug.
    AppCommandLine command_line(
        argc, argv,
        QStringLiteral("Setup Zelvo with simulated StationZelvo devices, to try it without hardware.\n"
                       "The misbehaviour options apply to every simulated device."));
    QCommandLineParser &parser = command_line.parser();
    const QCommandLineOption devices_option(
        QStringLiteral("devices"),
        QStringLiteral("How many simulated devices to list (1 to %1).").arg(DemoDevices::MAX_DEVICES),
        QStringLiteral("N"), QStringLiteral("1"));
    parser.addOption(devices_option);
    const QCommandLineOption re_enumerate_option(
        QStringLiteral("re-enumerate"),
        QStringLiteral("After a reboot or an install a device comes back under a new name, with the same USB "
                       "serial number (the ports get serial numbers)."));
    parser.addOption(re_enumerate_option);
    const QCommandLineOption ser2net_option(
        QStringLiteral("ser2net"),
        QStringLiteral("Also serve each device through a ser2net of the demo's own, on free ports of 127.0.0.1, and "
                       "list its tcp:// and rfc2217:// URLs after the devices (ser2net must be installed)."));
    parser.addOption(ser2net_option);
    DeviceOptions::add_to(parser);
    if (const std::optional<int> status = command_line.parse())
        return *status;
    bool count_ok = false;
    const int device_count = parser.value(devices_option).toInt(&count_ok);
    if (!count_ok || device_count < 1 || device_count > DemoDevices::MAX_DEVICES)
        return command_line.usage_error(QStringLiteral("--devices takes a number from 1 to %1, not \"%2\"")
                                            .arg(DemoDevices::MAX_DEVICES)
                                            .arg(parser.value(devices_option)));
    DeviceOptions options;
    if (QString error; !options.read(parser, &error))
        return command_line.usage_error(error);
    const bool serve_by_ser2net = parser.isSet(ser2net_option);
    // ser2net opens a fixed path at each connection, and a device that re-enumerates leaves its.
    if (serve_by_ser2net && parser.isSet(re_enumerate_option))
        return command_line.usage_error(QStringLiteral("--ser2net and --re-enumerate cannot be used together: "
                                                       "ser2net serves each device on a path that stays"));
    if (serve_by_ser2net && !DemoSer2net::installed())
        return command_line.usage_error(
            QStringLiteral("--ser2net needs ser2net, which is not installed (Debian package ser2net)"));

    command_line.start_console();
    SerialManager::prefetch_available_ports();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    QGuiApplication::setDesktopFileName(DESKTOP_FILE_NAME);
    install_translations(QLocale::system());
    const StopSignals stop_signals;

    // Made before the window and so gone after it: the window's link is closed before the
    // pseudo-terminals go.
    DemoDevices devices(device_count, options, parser.isSet(re_enumerate_option));
    if (!devices.start()) {
        console_error(QStringLiteral("Cannot open a pseudo-terminal for a simulated device"));
        return EXIT_NO_DEVICE;
    }
    for (const QString &path : devices.port_paths())
        console_line(QStringLiteral("Simulated StationZelvo on %1").arg(path));
    // Made after the devices and so gone before them, after the window: its connections end first.
    std::optional<DemoSer2net> ser2net;
    if (serve_by_ser2net) {
        ser2net.emplace(devices.port_paths());
        if (!ser2net->start()) {
            console_error(ser2net->error());
            return EXIT_NO_SER2NET;
        }
        for (const QString &line : ser2net->console_lines())
            console_line(line);
    }

    const auto window = make_demo_window(devices, ser2net ? ser2net->ports() : QList<PortInfo>());
    window->show();
    const int status = app.exec();
    // Ended by a signal: the shell's status for it, once everything above is gone.
    return stop_signals.taken() ? EXIT_BY_SIGNAL + stop_signals.taken() : status;
}
