#pragma once

// The tool's exit statuses. With several devices the program exits with the worst device's.
namespace exit_status {

constexpr int OK = 0;
// The device refused, or an operation failed (a bad file, a timed-out test, a wrong version).
constexpr int FAILED = 1;
// The command line was wrong; nothing was sent.
constexpr int USAGE = 2;
// The port could not be opened, or the link was lost.
constexpr int NO_LINK = 3;
// What a shell reports for a program that a signal ended, as this one ends after its report by
// the signal that interrupted it. The in-process run returns it; the program re-raises the
// signal instead.
constexpr int SIGNAL_BASE = 128;
constexpr int by_signal(int signal_number)
{
    return SIGNAL_BASE + signal_number;
}
// Ctrl-C (SIGINT).
constexpr int INTERRUPTED = 130;

} // namespace exit_status
