#pragma once

#include <functional>
#include <list>
#include <mutex>

// Where an interrupt (Ctrl-C) goes. The first one cancels everything under way: every
// protocol client and upload that registered ends its wait within 0.1 s as unanswered and
// writes nothing more, no APPLY included. The commands then report as usual (the summary, the
// JSON document) and the program ends by the signal. A second one ends the program at once.
class InterruptHub
{
public:
    // Something fire() cancels while it lives (a protocol client, an upload); cancelled at once
    // when the interrupt came before it.
    class Registered
    {
    public:
        Registered(InterruptHub &hub, std::function<void()> cancel);
        ~Registered();
        Registered(const Registered &) = delete;
        Registered &operator=(const Registered &) = delete;

    private:
        InterruptHub &hub_;
        std::list<std::function<void()>>::iterator entry_;
    };

    // The interrupt: cancels everything registered, and everything registered later. True the
    // first time; false for every further one, when the caller ends the program at once.
    bool fire();
    // Whether an interrupt came.
    bool fired() const;

private:
    mutable std::mutex mutex_;
    bool fired_ = false;
    std::list<std::function<void()>> cancels_;
};
