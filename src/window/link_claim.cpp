/*
 * Quiets the window's own link traffic through the host on construction and restores it on
 * destruction.
 */
#include "link_claim.h"

#include <QString>

LinkClaim::LinkClaim(LinkClaimHost &host, LinkHolder holder, const QString &status) : host_(host), holder_(holder)
{
    host_.set_link_claim(holder, true);
    host_.set_watchdog_running(false);
    if (holder == LinkHolder::Upload)
        host_.set_trace_attached(false);
    host_.show_status(status);
}

LinkClaim::~LinkClaim()
{
    unlock_controls();
    host_.set_link_claim(LinkHolder::None, false);
    if (host_.link_open()) {
        host_.set_watchdog_running(true);
        if (holder_ == LinkHolder::Upload)
            host_.set_trace_attached(true);
    }
    // Last, because the window refuses to close while a holder is set.
    host_.link_released();
}

void LinkClaim::unlock_controls()
{
    // After an early unlock, the destructor's call must not overwrite a newer status text.
    if (!locked_)
        return;
    locked_ = false;
    host_.set_link_claim(holder_, false);
    host_.show_link_status();
}
