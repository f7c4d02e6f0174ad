/*
 * Keeps a list of cancel callbacks under one mutex, calls them on the first interrupt, and
 * afterwards tells whether one came and by which signal.
 */
#include "interrupt_hub.h"

#include "exit_status.h"

InterruptHub::Registered::Registered(InterruptHub &hub, std::function<void()> cancel) : hub_(hub)
{
    const std::lock_guard<std::mutex> lock(hub_.mutex_);
    entry_ = hub_.cancels_.insert(hub_.cancels_.end(), std::move(cancel));
    // Under the same lock as fire(), so an interrupt either finds this entry in the list or is
    // seen here.
    if (hub_.fired_)
        (*entry_)();
}

InterruptHub::Registered::~Registered()
{
    const std::lock_guard<std::mutex> lock(hub_.mutex_);
    hub_.cancels_.erase(entry_);
}

bool InterruptHub::fire(int signal_number)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (fired_)
        return false;
    fired_ = true;
    signal_number_ = signal_number;
    // The mutex is held during these calls: a callback that used the hub itself would deadlock,
    // but none can be removed halfway.
    for (const std::function<void()> &cancel : cancels_)
        cancel();
    return true;
}

bool InterruptHub::fired() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

int InterruptHub::signal_number() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return signal_number_;
}

int InterruptHub::exit_status() const
{
    return exit_status::by_signal(signal_number());
}
