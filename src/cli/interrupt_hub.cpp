#include "interrupt_hub.h"

#include <algorithm>

#include "ota_manager.h"

InterruptHub::Armed::Armed(InterruptHub &hub) : hub_(hub)
{
    const std::lock_guard<std::mutex> lock(hub_.mutex_);
    ++hub_.armed_;
}

InterruptHub::Armed::~Armed()
{
    const std::lock_guard<std::mutex> lock(hub_.mutex_);
    --hub_.armed_;
}

InterruptHub::Registered::Registered(InterruptHub &hub, OTAManager &upload) : hub_(hub), upload_(upload)
{
    const std::lock_guard<std::mutex> lock(hub_.mutex_);
    hub_.uploads_.push_back(&upload_);
    if (hub_.fired_)
        upload_.cancel();
}

InterruptHub::Registered::~Registered()
{
    const std::lock_guard<std::mutex> lock(hub_.mutex_);
    hub_.uploads_.erase(std::remove(hub_.uploads_.begin(), hub_.uploads_.end(), &upload_), hub_.uploads_.end());
}

bool InterruptHub::fire()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (armed_ == 0)
        return false;
    fired_ = true;
    for (OTAManager *upload : uploads_)
        upload->cancel();
    return true;
}

bool InterruptHub::fired() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}
