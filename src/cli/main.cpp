// zelvo-cli: the device commands of Setup Zelvo for scripts and fleets. Everything but the
// process's own surroundings (its streams, the system's ports, SIGINT) lives in the library.
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "cli.h"
#include "cli_environment.h"
#include "command_line.h"
#include "serial_manager.h"
#include "version.h"

namespace {

Output::Writer stream_writer(FILE *stream)
{
    return [stream](const QByteArray &bytes) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
        std::fflush(stream);
    };
}

// SIGINT is taken by a thread of its own, outside any signal handler, so it may lock and cancel
// uploads. When no flash is running the program dies of the signal as usual.
void forward_interrupts(const std::shared_ptr<CliEnvironment> &environment, sigset_t interrupt)
{
    // The thread keeps the environment alive: it waits until the process ends.
    std::thread([environment, interrupt] {
        int signal_number = 0;
        while (sigwait(&interrupt, &signal_number) == 0) {
            if (environment->interrupts.fire())
                continue;
            std::signal(SIGINT, SIG_DFL);
            pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
            std::raise(SIGINT);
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
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(command_line::PROGRAM));
    QCoreApplication::setApplicationVersion(QLatin1String(APP_VERSION));

    auto environment = std::make_shared<CliEnvironment>();
    environment->port_source = &SerialManager::system_ports;
    environment->write_out = stream_writer(stdout);
    environment->write_err = stream_writer(stderr);
    environment->err_is_terminal = ::isatty(STDERR_FILENO) == 1;
    forward_interrupts(environment, interrupt);
    return run_cli(QCoreApplication::arguments().mid(1), *environment);
}
