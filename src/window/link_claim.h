#pragma once

class QString;

// Who holds the link besides the window's own configuration traffic.
enum class LinkHolder { None, Upload, Test };

// What a claim needs of the window that owns the link, and nothing more.
class LinkClaimHost
{
public:
    virtual bool link_open() const = 0;
    virtual LinkHolder link_holder() const = 0;
    // Who holds the link, and whether the controls that would start another exchange are locked
    // for it: a test locks everything but the current tab, the toolbar included; an upload only
    // what would write to the link (the form's actions and the test runs). The window derives its
    // controls from this.
    virtual void set_link_claim(LinkHolder holder, bool controls_locked) = 0;
    // The window's own traffic on the link: the watchdog's ping and the command trace.
    virtual void set_watchdog_running(bool running) = 0;
    virtual void set_trace_attached(bool attached) = 0;
    virtual void show_status(const QString &text) = 0;
    // The connected state's text again; nothing when the link has closed, whose text says why.
    virtual void show_link_status() = 0;
    // The link is free again: a quit the user asked for meanwhile may go through.
    virtual void link_released() = 0;

protected:
    ~LinkClaimHost() = default;
};

// An upload's or a hardware test's hold on the link, for as long as the object lives. The window's
// own traffic stays off the link meanwhile: the watchdog is stopped, the controls that would start
// another exchange are locked and, for an upload, the command trace is detached. Its end gives all
// of that back, the watchdog and the trace only while the link is still open, and lets a quit the
// user asked for meanwhile go through. Disconnect stays possible during an upload: the upload then
// fails at its next exchange, which finds the link closed.
class LinkClaim
{
public:
    // `status` is what the status bar says while the claim holds.
    LinkClaim(LinkClaimHost &host, LinkHolder holder, const QString &status);
    ~LinkClaim();
    LinkClaim(const LinkClaim &) = delete;
    LinkClaim &operator=(const LinkClaim &) = delete;

    // Ahead of the rest, for a report read with the window usable again; the status bar shows the
    // link's state again.
    void unlock_controls();

private:
    LinkClaimHost &host_;
    const LinkHolder holder_;
    bool locked_ = true;
};
