/*
 * Runs a call once on its own thread after a delay, stamping the steady clock just before it; a
 * zero stamp means the call has not begun.
 */
#include "delayed_call.h"

#include <QThread>
#include <chrono>

namespace {

qint64 now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

DelayedCall::DelayedCall(int after_ms, std::function<void()> call)
{
    thread_.reset(QThread::create([this, after_ms, call = std::move(call)] {
        QThread::msleep(static_cast<unsigned long>(after_ms));
        called_at_ns_ = now_ns();
        call();
    }));
    thread_->start();
}

DelayedCall::~DelayedCall()
{
    // Waits without limit, so the thread cannot outlive the members it uses.
    thread_->wait();
}

bool DelayedCall::wait(int timeout_ms)
{
    return thread_->wait(QDeadlineTimer(timeout_ms)) && called_at_ns_ != 0;
}

qint64 DelayedCall::ms_since_call() const
{
    const qint64 at = called_at_ns_;
    return at == 0 ? -1 : (now_ns() - at) / 1000000;
}
