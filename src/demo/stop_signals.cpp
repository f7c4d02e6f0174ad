/*
 * Carries a stop signal out of the handler into the event loop: _on_signal writes a byte to a
 * pipe, whose notifier has _take read it and quit. The pipe is process-wide, so one object at a
 * time can use it.
 */
#include "stop_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// The handler's one way to the event loop: the signal's number written to a pipe.
int signal_pipe[2] = {-1, -1};

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    // Non-blocking, so a full pipe cannot stall the handler; without a pipe, the signals keep
    // their dispositions.
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::_take);
    for (const int signal_number : STOP_SIGNALS) {
        struct sigaction current = {};
        if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = &StopSignals::_on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal_number, &action, nullptr);
    }
}

StopSignals::~StopSignals()
{
    if (!notifier)
        return;
    // A signal from now on ends the program as it always did.
    for (const int signal_number : STOP_SIGNALS) {
        // Resets only handlers still set to _on_signal, so an ignored signal stays ignored.
        struct sigaction current = {};
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == &StopSignals::_on_signal)
            std::signal(signal_number, SIG_DFL);
    }
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
}

void StopSignals::_on_signal(int signal_number)
{
    // The write may change errno, which the interrupted code may yet read.
    const int saved = errno;
    const char byte = char(signal_number);
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

void StopSignals::_take()
{
    char byte = 0;
    // The first signal wins: after SIGINT (2), a SIGTERM's 15 is read and dropped.
    if (::read(signal_pipe[0], &byte, 1) != 1 || taken_)
        return;
    taken_ = byte;
    QCoreApplication::quit();
}
