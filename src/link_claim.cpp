#include "link_claim.h"

#include <QTimer>

#include "config_manager.h"
#include "config_tab.h"
#include "hardware_test_tab.h"

MainWindow::LinkClaim::LinkClaim(MainWindow &window, LinkHolder holder, const QString &status)
    : window_(window), holder_(holder)
{
    window_.link_holder = holder;
    window_.ping_timer->stop();
    if (holder == LinkHolder::Upload && window_.config_manager)
        window_.config_manager->debug_callback = nullptr;
    set_locked(true);
    window_._show_status(status);
}

MainWindow::LinkClaim::~LinkClaim()
{
    unlock_controls();
    window_.link_holder = LinkHolder::None;
    if (window_.serial_manager.is_connected()) {
        window_.ping_timer->start(PING_INTERVAL_MS);
        if (holder_ == LinkHolder::Upload && window_.config_manager)
            window_.config_manager->debug_callback = window_._trace_router();
    }
    window_._close_if_quitting();
}

void MainWindow::LinkClaim::unlock_controls()
{
    if (!locked_)
        return;
    set_locked(false);
    window_._show_link_status();
}

void MainWindow::LinkClaim::set_locked(bool locked)
{
    locked_ = locked;
    if (holder_ == LinkHolder::Test) {
        window_._set_tabs_enabled(!locked);
        return;
    }
    // The rest of the window stays live during an upload; only the form's actions and the test
    // runs would write to the link.
    window_.config_tab->setEnabled(!locked);
    // A disconnect during the upload may have removed the Hardware Test tab meanwhile.
    if (window_.hardware_test_tab)
        window_.hardware_test_tab->setEnabled(!locked);
}
