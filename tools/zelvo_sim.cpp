// Serves simulated StationZelvo devices on pseudo-terminals until interrupted, so the application
// and the command-line tool can be tried by hand: connect them to the printed paths.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <ctime>
#include <memory>
#include <vector>

#include "simulated_device.h"

namespace {

// How often the main thread looks at the hang-up counter while it waits for a signal.
constexpr int SIGNAL_POLL_MS = 100;
// Time left for the last answer to leave before --hang-up-after cuts the line.
constexpr int HANG_UP_GRACE_MS = 100;
constexpr int GARBAGE_SIZE = 64;
// More devices than any fleet on one host; a typo in --count should not open thousands of ptys.
constexpr int MAX_DEVICES = 64;

int non_negative(const QCommandLineParser &parser, const QCommandLineOption &option, bool *ok)
{
    if (parser.value(option).isEmpty())
        return 0;
    const int value = parser.value(option).toInt(ok);
    *ok = *ok && value >= 0;
    return value;
}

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
    const QCommandLineOption device_type(QStringLiteral("device-type"), "Device type to report.", "type",
                                         "StationZelvo");
    const QCommandLineOption version(QStringLiteral("version"), "Firmware version to report.", "version", "1.2.3");
    const QCommandLineOption diag_ms(QStringLiteral("diag-ms"), "Duration of a diagnostic run.", "ms", "300");
    const QCommandLineOption reboot_ms(QStringLiteral("reboot-silence-ms"), "Silence after a reboot (-1: for good).",
                                       "ms", "-1");
    const QCommandLineOption dump_password(QStringLiteral("dump-password"), "Password in the dump: base64 or masked.",
                                           "form", "masked");
    const QCommandLineOption silent(QStringLiteral("silent"), "Answer nothing.");
    const QCommandLineOption garbage(QStringLiteral("garbage"), "Answer every request with junk bytes.");
    const QCommandLineOption drop_every(QStringLiteral("drop-every"), "Ignore every Nth request.", "N");
    const QCommandLineOption delay_ms(QStringLiteral("delay-ms"), "Delay every answer.", "ms");
    const QCommandLineOption hang_up_after(QStringLiteral("hang-up-after"), "Hang up after N requests.", "N");
    const QCommandLineOption log(QStringLiteral("log"), "Print every request received.");
    const QCommandLineOption count(QStringLiteral("count"), "Serve N devices, each on its own pseudo-terminal.", "N",
                                   "1");
    parser.addOptions({device_type, version, diag_ms, reboot_ms, dump_password, silent, garbage, drop_every, delay_ms,
                       hang_up_after, log, count});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool ok = true;
    bool all_ok = true;
    const int diag = non_negative(parser, diag_ms, &ok);
    all_ok &= ok;
    const int reboot = parser.value(reboot_ms).toInt(&ok);
    all_ok &= ok && reboot >= -1;
    const int drop = non_negative(parser, drop_every, &ok);
    all_ok &= ok;
    const int delay = non_negative(parser, delay_ms, &ok);
    all_ok &= ok;
    const int hang_up = non_negative(parser, hang_up_after, &ok);
    all_ok &= ok;
    const int devices = parser.value(count).toInt(&ok);
    all_ok &= ok && devices >= 1 && devices <= MAX_DEVICES;
    const QString password_form = parser.value(dump_password);
    all_ok &= password_form == "masked" || password_form == "base64";
    if (!all_ok) {
        err << "Invalid option value; see --help\n";
        return 2;
    }

    // The device thread must not take the signals: the main thread waits for them below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const bool print_requests = parser.isSet(log);
    const bool junk = parser.isSet(garbage);
    // One model, line and request counter per device: they share nothing but the options.
    struct Served
    {
        SimulatedDevice device;
        // Counted here rather than from the hook's index, which restarts if the list is cleared.
        std::shared_ptr<std::atomic<int>> seen = std::make_shared<std::atomic<int>>(0);
    };
    std::vector<std::unique_ptr<Served>> served;
    for (int i = 0; i < devices; ++i) {
        auto entry = std::make_unique<Served>();
        SimulatedDevice &device = entry->device;
        device.set_device_type(parser.value(device_type));
        device.set_version(parser.value(version));
        device.set_diag_duration_ms(diag);
        device.set_reboot_silence_ms(reboot);
        device.set_dump_password_masked(password_form == "masked");
        device.set_answer_delay_ms(delay);
        device.set_model_enabled(!parser.isSet(silent));
        const auto seen = entry->seen;
        const QString tag = devices > 1 ? QString("[%1] ").arg(i + 1) : QString();
        // A dropped request never reaches the model; junk takes the place of the model's answer.
        device.set_hook([=](const Request &request, int, const SimulatedDevice::ModelCall &model) {
            const int number = ++*seen;
            if (print_requests)
                QTextStream(stdout) << tag << "<- " << describe(request) << Qt::endl;
            if (drop > 0 && number % drop == 0)
                return reply::silence();
            if (junk)
                return reply::flood(GARBAGE_SIZE);
            return model();
        });
        if (!device.start()) {
            err << "Cannot open a pseudo-terminal\n";
            return 1;
        }
        out << "Simulated StationZelvo on " << device.port_path() << Qt::endl;
        served.push_back(std::move(entry));
    }

    const timespec poll_period{0, SIGNAL_POLL_MS * 1000L * 1000L};
    while (true) {
        for (const auto &entry : served) {
            SimulatedDevice &device = entry->device;
            if (hang_up > 0 && *entry->seen >= hang_up && !device.is_hung_up()) {
                const int grace_ms = HANG_UP_GRACE_MS + delay;
                const timespec grace{grace_ms / 1000, grace_ms % 1000 * 1000L * 1000L};
                nanosleep(&grace, nullptr);
                device.hang_up();
                out << "Hung up " << device.port_path() << " after " << hang_up << " requests" << Qt::endl;
            }
        }
        if (sigtimedwait(&stop_signals, nullptr, &poll_period) > 0)
            break;
    }
    return 0;
}
