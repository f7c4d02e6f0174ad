#pragma once

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

// Makes a call from a thread of its own once `after_ms` have passed, as another thread of the
// program would (Ctrl-C's handler, a canceller): for the tests of a wait that another thread ends.
// The call's time is kept, so that a test measures how soon the wait ended after it rather than
// after a start it assumed (the thread may come late on a loaded machine). The thread is waited for
// at the end at the latest.
class DelayedCall
{
public:
    DelayedCall(int after_ms, std::function<void()> call);
    ~DelayedCall();
    DelayedCall(const DelayedCall &) = delete;
    DelayedCall &operator=(const DelayedCall &) = delete;

    // Whether the call was made and its thread has ended within timeout_ms.
    bool wait(int timeout_ms);
    // Milliseconds since the call was made; none (-1) before it.
    qint64 ms_since_call() const;

private:
    std::unique_ptr<QThread> thread_;
    // On the steady clock, in nanoseconds; 0 until the call.
    std::atomic<qint64> called_at_ns_{0};
};
