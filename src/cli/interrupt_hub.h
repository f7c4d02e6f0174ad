#pragma once

#include <mutex>
#include <vector>

class OTAManager;

// Where an interrupt (Ctrl-C) goes. While a flash runs, it cancels every upload before its
// APPLY instead of ending the program; at any other time the program ends as usual.
class InterruptHub
{
public:
    // While one lives, fire() cancels uploads and the program goes on to report them.
    class Armed
    {
    public:
        explicit Armed(InterruptHub &hub);
        ~Armed();
        Armed(const Armed &) = delete;
        Armed &operator=(const Armed &) = delete;

    private:
        InterruptHub &hub_;
    };

    // An upload that fire() cancels while it lives; cancelled at once if the interrupt came.
    class Registered
    {
    public:
        Registered(InterruptHub &hub, OTAManager &upload);
        ~Registered();
        Registered(const Registered &) = delete;
        Registered &operator=(const Registered &) = delete;

    private:
        InterruptHub &hub_;
        OTAManager &upload_;
    };

    // The interrupt. False when nothing is armed: the caller then ends the program itself.
    bool fire();
    // Whether an interrupt came while armed.
    bool fired() const;

private:
    mutable std::mutex mutex_;
    int armed_ = 0;
    bool fired_ = false;
    std::vector<OTAManager *> uploads_;
};
