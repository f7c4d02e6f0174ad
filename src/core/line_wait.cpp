/*
 * Waits in short slices measured against an elapsed-time clock, looking at a cancel flag between
 * them. until_quiet() runs two Deadlines, one restarted by each read and one fixed, and blocks
 * through readable() for the shorter of the two.
 */
#include "line_wait.h"

#include "serial_manager.h"

#include <QThread>
#include <algorithm>
#include <limits>

namespace line_wait {

namespace {

constexpr qint64 NS_PER_MS = 1'000'000;
constexpr qint64 NS_PER_US = 1'000;
constexpr qint64 US_PER_MS = 1'000;

} // namespace

Deadline::Deadline(double seconds) : limit_ns_(static_cast<qint64>(seconds * 1e9))
{
    clock_.start();
}

bool Deadline::passed() const
{
    return clock_.nsecsElapsed() >= limit_ns_;
}

int Deadline::remaining_ms() const
{
    const qint64 left_ns = limit_ns_ - clock_.nsecsElapsed();
    if (left_ns <= 0)
        return 0;
    // Rounding up turns 1 ns left into 1 ms, so a caller's last wait is not cut to 0 while
    // passed() is still false.
    return static_cast<int>(std::min<qint64>((left_ns + NS_PER_MS - 1) / NS_PER_MS, std::numeric_limits<int>::max()));
}

double Deadline::elapsed_seconds() const
{
    return static_cast<double>(clock_.nsecsElapsed()) / 1e9;
}

void Deadline::restart()
{
    clock_.restart();
}

bool sleep(double seconds, const std::atomic<bool> &cancelled)
{
    const auto total_ns = static_cast<qint64>(seconds * 1e9);
    QElapsedTimer clock;
    clock.start();
    // What is left is measured afresh from the start each time, so oversleeping in one slice does
    // not add up over the slices.
    for (qint64 left_ns = total_ns; left_ns > 0; left_ns = total_ns - clock.nsecsElapsed()) {
        if (cancelled)
            return false;
        const qint64 left_us = (left_ns + NS_PER_US - 1) / NS_PER_US;
        QThread::usleep(static_cast<unsigned long>(std::min<qint64>(left_us, CANCEL_SLICE_MS * US_PER_MS)));
    }
    return !cancelled;
}

bool readable(SerialManager &link, int timeout_ms, const std::atomic<bool> &cancelled)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (cancelled)
            return false;
        const qint64 left = std::max<qint64>(0, timeout_ms - clock.elapsed());
        if (link.wait_readable(static_cast<int>(std::min<qint64>(left, CANCEL_SLICE_MS))))
            return true;
        if (clock.elapsed() >= timeout_ms)
            return false;
    }
}

Quiet until_quiet(SerialManager &link, double quiet_seconds, double max_wait_seconds,
                  const std::atomic<bool> &cancelled, const std::function<bool(const QByteArray &bytes)> &take)
{
    const Deadline total(max_wait_seconds);
    Deadline quiet(quiet_seconds);
    for (;;) {
        if (!link.is_connected())
            return Quiet::Closed;
        if (cancelled)
            return Quiet::Cancelled;
        // Tested before the total limit, so when both have run out the result is Reached, not
        // TimedOut.
        if (quiet.passed())
            return Quiet::Reached;
        if (total.passed())
            return Quiet::TimedOut;
        // False may mean a time-out or a cancel; the tests at the top of the loop tell which.
        if (!readable(link, std::min(quiet.remaining_ms(), total.remaining_ms()), cancelled))
            continue;
        const QByteArray bytes = link.read(link.bytes_waiting());
        // Restarted before take() runs, so the time it spends counts towards the quiet window.
        quiet.restart();
        if (!take(bytes))
            return Quiet::Stopped;
    }
}

} // namespace line_wait
