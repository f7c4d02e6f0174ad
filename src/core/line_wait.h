#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QtGlobal>
#include <atomic>
#include <functional>

class SerialManager;

// How the protocol clients wait: their time-outs and windows are seconds, which only these
// helpers turn into the link's milliseconds, and every wait ends soon after a cancel from another
// thread.
namespace line_wait {

// Longest single blocking wait or sleep: a cancel is seen within this.
constexpr int CANCEL_SLICE_MS = 50;

// A time limit counted from when it was made (or restarted).
class Deadline
{
public:
    explicit Deadline(double seconds);
    bool passed() const;
    // What is left, in milliseconds rounded up (a wait for it never ends early), never below 0.
    int remaining_ms() const;
    // What has passed since the start, in fractional seconds.
    double elapsed_seconds() const;
    void restart();

private:
    qint64 limit_ns_;
    QElapsedTimer clock_;
};

// Sleeps for `seconds`, in slices; false, at once, when `cancelled` is or becomes set.
bool sleep(double seconds, const std::atomic<bool> &cancelled);

// Blocks on the link until received bytes are waiting (true), or until `timeout_ms` has passed or
// `cancelled` is set (false). Looks at least once, also with a time-out of 0. Link failures pass
// through as SerialError.
bool readable(SerialManager &link, int timeout_ms, const std::atomic<bool> &cancelled);

enum class Quiet {
    Reached,   // nothing came for the whole quiet window
    Stopped,   // `take` asked to stop
    TimedOut,  // the line kept talking until the longest wait was over
    Cancelled, // `cancelled` was set
    Closed,    // the link is closed (or was from the start)
};

// Reads what arrives until the line has been quiet for `quiet_seconds`, for `max_wait_seconds` at
// most, handing every read to `take`; when `take` returns false the wait ends there.
Quiet until_quiet(SerialManager &link, double quiet_seconds, double max_wait_seconds,
                  const std::atomic<bool> &cancelled, const std::function<bool(const QByteArray &bytes)> &take);

} // namespace line_wait
