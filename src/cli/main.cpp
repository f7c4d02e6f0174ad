// zelvo-cli: the device commands of Setup Zelvo for scripts and fleets. Everything but the
// process's own surroundings (its streams, the system's ports, the ending signals) lives in the
// library.
#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "cli.h"
#include "cli_environment.h"
#include "command_line.h"
#include "serial_manager.h"
#include "version.h"

namespace {

// Once a write fails (the reader, `head` say, has gone), the stream is done with: the devices'
// work goes on, and the exit status stays theirs.
Output::Writer stream_writer(FILE *stream)
{
    auto closed = std::make_shared<std::atomic<bool>>(false);
    return [stream, closed](const QByteArray &bytes) {
        if (*closed)
            return;
        const size_t size = size_t(bytes.size());
        if (std::fwrite(bytes.constData(), 1, size, stream) != size || std::fflush(stream) != 0)
            *closed = true;
    };
}

// The signals that end a program: Ctrl-C, a service manager's stop, a closed terminal or SSH
// connection. Each one is an interrupt, handled alike.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Ends the program by that signal itself, as the shell expects of a program the user interrupted
// (a loop over devices in a script then stops too): exit status 130, 143 or 129.
void die_of(int signal_number)
{
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    std::signal(signal_number, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal_number);
}

// The ending signals are taken by a thread of their own, outside any signal handler, so it may
// lock and cancel. The first one cancels everything under way and the program reports; a second
// one, of any of them, ends it at once.
void forward_interrupts(const std::shared_ptr<CliEnvironment> &environment, sigset_t interrupt)
{
    // The thread keeps the environment alive: it waits until the process ends.
    std::thread([environment, interrupt] {
        int signal_number = 0;
        while (sigwait(&interrupt, &signal_number) == 0) {
            if (!environment->interrupts.fire(signal_number))
                die_of(signal_number);
        }
    }).detach();
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked before any thread starts, so every thread inherits the mask and only the
    // forwarding thread ever takes the signal.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    for (const int signal_number : ENDING_SIGNALS) {
        // One that the caller ignores stays ignored (nohup, a background job of a script): a
        // blocked signal would be taken even so.
        struct sigaction inherited
        {};
        if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaddset(&interrupt, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    // A closed standard output is a failed write, never the end of the program.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(command_line::PROGRAM));
    QCoreApplication::setApplicationVersion(QLatin1String(APP_VERSION));

    auto environment = std::make_shared<CliEnvironment>();
    environment->port_source = &SerialManager::system_ports;
    environment->write_out = stream_writer(stdout);
    environment->write_err = stream_writer(stderr);
    environment->err_is_terminal = ::isatty(STDERR_FILENO) == 1;
    winsize window{};
    if (environment->err_is_terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &window) == 0)
        environment->terminal_columns = window.ws_col;
    environment->default_ports =
        command_line::default_ports(QString::fromLocal8Bit(qgetenv(command_line::PORT_VARIABLE)));
    forward_interrupts(environment, interrupt);
    const int status = run_cli(QCoreApplication::arguments().mid(1), *environment);
    if (environment->interrupts.fired() && !environment->interrupt_ends_run)
        die_of(environment->interrupts.signal_number());
    return status;
}
