#pragma once

#include "main_window.h"

// An upload's or a hardware test's hold on the link, for as long as the object lives. The window's
// own traffic stays off the link meanwhile: the watchdog is stopped, the controls that would start
// another exchange are locked and, for an upload, the command trace is detached. Its end gives all
// of that back, the watchdog and the trace only while the link is still open, and lets a quit the
// user asked for meanwhile go through. Disconnect stays possible during an upload: the upload then
// fails at its next exchange, which finds the link closed.
class MainWindow::LinkClaim
{
public:
    // `status` is what the status bar says while the claim holds.
    LinkClaim(MainWindow &window, LinkHolder holder, const QString &status);
    ~LinkClaim();
    LinkClaim(const LinkClaim &) = delete;
    LinkClaim &operator=(const LinkClaim &) = delete;

    // Ahead of the rest, for a report read with the window usable again; the status bar shows the
    // link's state again.
    void unlock_controls();

private:
    void set_locked(bool locked);

    MainWindow &window_;
    const LinkHolder holder_;
    bool locked_ = false;
};
