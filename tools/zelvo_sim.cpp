// Serves simulated StationZelvo devices on pseudo-terminals until interrupted, so the application
// and the command-line tool can be tried by hand: connect them to the printed paths.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <ctime>
#include <deque>
#include <functional>
#include <vector>

#include "device_options.h"
#include "simulated_device.h"

namespace {

// How often the main thread looks for a hang-up while it waits for a signal.
constexpr int SIGNAL_POLL_MS = 100;
// More devices than any fleet on one host; a typo in --count should not open thousands of ptys.
constexpr int MAX_DEVICES = 64;

QString describe(const Request &request)
{
    switch (request.kind) {
    case Request::Text:
        return "#" + request.command + ";";
    case Request::Frame:
        return QString("frame 0x%1, %2 payload bytes%3")
            .arg(request.cmd, 2, 16, QChar('0'))
            .arg(request.payload.size())
            .arg(request.check_ok ? "" : ", bad check byte");
    case Request::Garbage:
        break;
    }
    return QString("%1 junk bytes").arg(request.raw.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zelvo-sim");

    QCommandLineParser parser;
    parser.setApplicationDescription("Simulated StationZelvo on a pseudo-terminal.");
    parser.addHelpOption();
    DeviceOptions::add_to(parser);
    const QCommandLineOption diag_ms(QStringLiteral("diag-ms"), "Duration of a diagnostic run.", "ms", "300");
    const QCommandLineOption reboot_ms(QStringLiteral("reboot-silence-ms"), "Silence after a reboot (-1: for good).",
                                       "ms", "-1");
    const QCommandLineOption log(QStringLiteral("log"), "Print every request received.");
    const QCommandLineOption count(QStringLiteral("count"), "Serve N devices, each on its own pseudo-terminal.", "N",
                                   "1");
    parser.addOptions({diag_ms, reboot_ms, log, count});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    DeviceOptions options;
    QString error;
    if (!options.read(parser, &error)) {
        err << error << "\n";
        return 2;
    }
    bool diag_ok = false;
    bool reboot_ok = false;
    bool count_ok = false;
    const int diag = parser.value(diag_ms).toInt(&diag_ok);
    const int reboot = parser.value(reboot_ms).toInt(&reboot_ok);
    const int devices = parser.value(count).toInt(&count_ok);
    if (!diag_ok || diag < 0 || !reboot_ok || reboot < -1 || !count_ok || devices < 1 || devices > MAX_DEVICES) {
        err << "Invalid option value; see --help\n";
        return 2;
    }

    // The device thread must not take the signals: the main thread waits for them below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // One model and line per device; they share nothing but the options.
    std::deque<SimulatedDevice> served(static_cast<size_t>(devices));
    for (size_t i = 0; i < served.size(); ++i) {
        SimulatedDevice &device = served[i];
        device.set_diag_duration_ms(diag);
        device.set_reboot_silence_ms(reboot);
        std::function<void(const Request &)> print_request;
        const QString tag = devices > 1 ? QString("[%1] ").arg(i + 1) : QString();
        if (parser.isSet(log))
            print_request = [tag](const Request &request) {
                QTextStream(stdout) << tag << "<- " << describe(request) << Qt::endl;
            };
        options.apply(device, print_request);
        if (!device.start()) {
            err << "Cannot open a pseudo-terminal\n";
            return 1;
        }
        out << "Simulated StationZelvo on " << device.port_path() << Qt::endl;
    }

    const timespec poll_period{0, SIGNAL_POLL_MS * 1000L * 1000L};
    std::vector<bool> hang_up_told(served.size(), false);
    while (true) {
        for (size_t i = 0; i < served.size(); ++i) {
            if (!hang_up_told[i] && served[i].is_hung_up()) {
                hang_up_told[i] = true;
                out << "Hung up " << served[i].port_path() << " after " << options.hang_up_after << " requests"
                    << Qt::endl;
            }
        }
        if (sigtimedwait(&stop_signals, nullptr, &poll_period) > 0)
            break;
    }
    return 0;
}
