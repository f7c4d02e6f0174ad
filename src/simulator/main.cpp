// Serves simulated StationZelvo devices on pseudo-terminals, so the application and the
// command-line tool can be tried without hardware: boards that are there from the start, or that
// come and go one after another as on a production line, each with a udev-style link.
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "board_hub.h"
#include "by_id_directory.h"
#include "password_masker.h"
#include "sim_command_line.h"
#include "simulated_device.h"
#include "terminal_text.h"

namespace {

// As with the other programs: a usage error ends with this status before anything is served; so
// does a --by-id folder where a board's link name is taken by something zelvo-sim did not make.
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FAILED = 1;
// How often the main thread looks for a hang-up while it waits for a signal or the next board.
constexpr auto HANG_UP_POLL = std::chrono::milliseconds(100);

// One line per call, whole, whichever thread prints: the device threads print the --log lines.
// Folder names and the hosts' requests can hold escape sequences that would take over the terminal:
// every line is shown as the other programs show such texts.
void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(terminal_text::printable(line)));
    std::fflush(stdout);
}

QString describe(const Request &request)
{
    switch (request.kind) {
    case Request::Text:
        // A host that sets the password sends it in Base64: the log masks it as the host's trace does.
        return PasswordMasker().mask("#" + request.command + ";");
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

// For the person at the terminal, on standard error so that standard output stays one line per
// change for scripts: a command that reaches the boards there from the start. The window's port
// list holds the system's serial ports, which never include a pseudo-terminal.
void print_reach_hint(const QStringList &ports)
{
    if (ports.isEmpty())
        return;
    QString command = QStringLiteral("zelvo-cli info");
    for (const QString &port : ports)
        command += QStringLiteral(" -p ") + port;
    std::fprintf(stderr,
                 "Try: %s\n"
                 "The window (setup-zelvo) lists serial ports, never pseudo-terminals; setup-zelvo-demo shows it "
                 "with simulated stations.\n",
                 qPrintable(command));
    std::fflush(stderr);
}

timespec as_timespec(std::chrono::steady_clock::duration wait)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    return timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString program = argc > 0 ? QFileInfo(arguments.constFirst()).fileName() : QStringLiteral("zelvo-sim");

    SimCommandLine line;
    const QString error = line.read(arguments);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "Usage: %s [options]\n%s: error: %s\n", qPrintable(program), qPrintable(program),
                     qPrintable(terminal_text::printable(error)));
        return EXIT_USAGE;
    }
    if (line.help) {
        std::fputs(qPrintable(line.help_text), stdout);
        return 0;
    }
    // The device threads must not take the signals: the main thread waits for them below. A
    // closed terminal's hang-up ends the run as Ctrl-C does, so the links still go; one that the
    // caller ignores (nohup) stays ignored, which a blocked signal would not be.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    struct sigaction hang_up
    {};
    if (::sigaction(SIGHUP, nullptr, &hang_up) == 0 && hang_up.sa_handler != SIG_IGN)
        sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A reader of its output that went away (`| head -1`) must not end the run before the links
    // are taken away: the lines are lost, the boards served on.
    std::signal(SIGPIPE, SIG_IGN);

    // Made before the hub and so gone after it: the boards' links go before the folder.
    std::unique_ptr<ByIdDirectory> links;
    if (!line.by_id_dir.isEmpty()) {
        links = std::make_unique<ByIdDirectory>(line.by_id_dir);
        QString reason;
        if (!links->open(&reason)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(terminal_text::printable(reason)));
            return EXIT_FAILED;
        }
        // Every board's serial number is known now: a name taken by something else is refused
        // before the first board is plugged, and nothing is made.
        for (int number = 1; number <= line.count; ++number) {
            if (!links->check(BoardHub::serial_number(number), &reason)) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(terminal_text::printable(reason)));
                return EXIT_USAGE;
            }
        }
    }

    const bool tagged = line.count > 1;
    const auto prepare = [&line, tagged](SimulatedDevice &device, const QString &serial) {
        // Nothing reads the requests back: kept, they would grow with every one served.
        device.set_request_log(false);
        device.set_diag_duration_ms(line.diag_ms);
        device.set_reboot_silence_ms(line.reboot_silence_ms);
        std::function<void(const Request &)> print_request;
        if (line.log) {
            const QString tag = tagged ? QStringLiteral("[%1] ").arg(serial) : QString();
            print_request = [tag](const Request &request) { say(tag + "<- " + describe(request)); };
        }
        line.device.apply(device, print_request);
    };
    BoardHub hub({line.count, line.plug_every, line.unplug_after}, prepare, say, links.get());

    hub.start(std::chrono::steady_clock::now());
    bool hinted = false;
    while (true) {
        QString reason;
        if (!hub.advance(std::chrono::steady_clock::now(), &reason)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(terminal_text::printable(reason)));
            return EXIT_FAILED;
        }
        if (!hinted) {
            hinted = true;
            print_reach_hint(hub.ports());
        }
        for (const QString &path : hub.take_hang_ups())
            say(QStringLiteral("Hung up %1 after %2 requests").arg(path).arg(line.device.hang_up_after));
        if (hub.done())
            break;
        auto wait = std::chrono::steady_clock::duration(HANG_UP_POLL);
        if (const std::optional<std::chrono::steady_clock::time_point> next = hub.next_change())
            wait =
                std::clamp(*next - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero(), wait);
        const timespec period = as_timespec(wait);
        if (sigtimedwait(&stop_signals, nullptr, &period) > 0)
            break;
    }
    return 0;
}
