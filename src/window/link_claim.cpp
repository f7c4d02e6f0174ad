#include "link_claim.h"

#include <QString>

LinkClaim::LinkClaim(LinkClaimHost &host, LinkHolder holder, const QString &status) : host_(host), holder_(holder)
{
    host_.set_link_holder(holder);
    host_.set_watchdog_running(false);
    if (holder == LinkHolder::Upload)
        host_.set_trace_attached(false);
    set_locked(true);
    host_.show_status(status);
}

LinkClaim::~LinkClaim()
{
    unlock_controls();
    host_.set_link_holder(LinkHolder::None);
    if (host_.link_open()) {
        host_.set_watchdog_running(true);
        if (holder_ == LinkHolder::Upload)
            host_.set_trace_attached(true);
    }
    host_.link_released();
}

void LinkClaim::unlock_controls()
{
    if (!locked_)
        return;
    set_locked(false);
    host_.show_link_status();
}

void LinkClaim::set_locked(bool locked)
{
    locked_ = locked;
    if (holder_ == LinkHolder::Test)
        host_.set_window_locked(locked);
    else
        host_.set_link_actions_locked(locked);
}
