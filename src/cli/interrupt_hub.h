#pragma once

#include <csignal>
#include <functional>
#include <list>
#include <mutex>

// Where an interrupt goes: Ctrl-C (SIGINT), or SIGTERM or SIGHUP (a closed SSH connection), all
// alike. The first one cancels everything under way: every protocol client and upload that
// registered ends its wait within 0.1 s as unanswered and writes nothing more, no APPLY
// included. The commands then report as usual (the summary, the JSON document) and the program
// ends by that signal. A second one ends the program at once.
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

    // The interrupt, by that signal: cancels everything registered, and everything registered
    // later. True the first time; false for every further one, when the caller ends the program at
    // once.
    bool fire(int signal_number = SIGINT);
    // Whether an interrupt came.
    bool fired() const;
    // The first interrupt's signal, SIGINT before any.
    int signal_number() const;
    // What a shell reports for a program that signal ended (130 for SIGINT, 143 for SIGTERM, 129
    // for SIGHUP): the run's status after an interrupt.
    int exit_status() const;

private:
    mutable std::mutex mutex_;
    bool fired_ = false;
    int signal_number_ = SIGINT;
    std::list<std::function<void()>> cancels_;
};
