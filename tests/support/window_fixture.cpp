/*
 * Puts a main window into a connection state through its own port list and button, then reads its
 * members to check that they agree. The driving half runs select_port before the click, so the
 * click acts on the requested port. The checking half offers a yes/no answer and a descriptive
 * one; the latter is a chain of early returns, first for conditions that hold in both link states,
 * then for an open or a closed link. Nothing is stored between calls.
 */
#include "window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "config_tab.h"
#include "devices/no_device.h"
#include "devices/station_zelvo.h"
#include "hardware_test_tab.h"
#include "main_window.h"

namespace window_fixture {

void select_port(MainWindow &window, const QString &port)
{
    // A non-editable box ignores setCurrentText for a text it does not hold, so the entry must
    // exist first. The lookup keeps a repeated call from adding a duplicate.
    if (window.port_combo->findText(port) < 0)
        window.port_combo->addItem(port);
    window.port_combo->setCurrentText(port);
}

void click_connect(MainWindow &window, const QString &port)
{
    select_port(window, port);
    window.connect_btn->click();
}

bool looks_connected(MainWindow &window)
{
    // The cast also gives null for a page of another type, so the placeholder shown without a
    // device does not count as the form.
    return window.serial_manager.is_connected() && window.connect_btn->text() == QLatin1String("Disconnect")
           && window.ping_timer->isActive()
           && qobject_cast<StationZelvoWidget *>(window.config_tab->current_widget) != nullptr
           && window.hardware_test_tab != nullptr;
}

QString state_mismatch(MainWindow &window)
{
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return QStringLiteral("a modal dialog is still open: %1").arg(modal->windowTitle());
    if (window.ota_in_progress)
        return QStringLiteral("an upload still claims the link");
    if (window.test_in_progress)
        return QStringLiteral("a hardware test still claims the link");
    if (!window.connect_btn->isEnabled())
        return QStringLiteral("the connect button is disabled");
    // The index in the message counts from 0: "tab 2 is disabled" means the third tab.
    for (int i = 0; i < window.tabs->count(); ++i) {
        if (!window.tabs->isTabEnabled(i))
            return QStringLiteral("tab %1 is disabled").arg(i);
    }
    if (!window.config_tab->isEnabled())
        return QStringLiteral("the Configuration tab is disabled");

    const bool link_open = window.serial_manager.is_connected();
    if (link_open) {
        if (window.connect_btn->text() != QLatin1String("Disconnect"))
            return QStringLiteral("link open but the button reads %1").arg(window.connect_btn->text());
        if (!window.ping_timer->isActive())
            return QStringLiteral("link open but the watchdog is stopped");
        if (!qobject_cast<StationZelvoWidget *>(window.config_tab->current_widget))
            return QStringLiteral("link open but the Configuration tab shows no form");
        // The null test has to come first, because the enabled check below dereferences the
        // pointer. indexOf gives -1 for a page that exists but is not in the tab widget.
        if (!window.hardware_test_tab || window.tabs->indexOf(window.hardware_test_tab) < 0)
            return QStringLiteral("link open but the Hardware Test tab is missing");
        if (!window.hardware_test_tab->isEnabled())
            return QStringLiteral("the Hardware Test tab is disabled");
        return {};
    }
    if (window.connect_btn->text() != QLatin1String("Connect"))
        return QStringLiteral("link closed but the button reads %1").arg(window.connect_btn->text());
    if (!window.port_combo->isEnabled() || !window.refresh_btn->isEnabled())
        return QStringLiteral("link closed but the port list or refresh button is disabled");
    if (window.ping_timer->isActive())
        return QStringLiteral("link closed but the watchdog runs");
    if (!qobject_cast<NoDeviceWidget *>(window.config_tab->current_widget))
        return QStringLiteral("link closed but the Configuration tab shows no placeholder");
    // The count catches a page left in the tab widget after the pointer was cleared: the pointer
    // is null, but four tabs remain instead of three.
    if (window.hardware_test_tab || window.tabs->count() != 3)
        return QStringLiteral("link closed but the Hardware Test tab is still there");
    return {};
}

} // namespace window_fixture
