#include "config_tab.h"

#include <QVBoxLayout>

#include "device_type.h"
#include "devices/no_device.h"
#include "devices/station_zelvo.h"
#include "terminal_text.h"
#include "widgets/scroll_page.h"

ConfigTab::ConfigTab(QWidget *parent) : QWidget(parent)
{
    _init_ui();
}

void ConfigTab::_init_ui()
{
    // The form is taller than the page at a large font or scale, or in a small window.
    layout_ = scrolling_layout(this);
    _show_widget(new NoDeviceWidget(NoDeviceWidget::default_message(), this));
}

void ConfigTab::set_config_manager(ConfigManager *manager)
{
    config_manager = manager;
}

void ConfigTab::load_device(const QString &device_type)
{
    // The one device type that has a form.
    if (device_type == SUPPORTED_DEVICE_TYPE) {
        auto *form = new StationZelvoWidget(this);
        form->set_config_manager(config_manager);
        _show_widget(form);
    } else {
        //: %1 is the type the device reported
        _show_widget(new NoDeviceWidget(tr("Unsupported device: %1").arg(terminal_text::printable(device_type)), this));
    }
}

void ConfigTab::load_all_config()
{
    if (auto *form = qobject_cast<StationZelvoWidget *>(current_widget))
        form->load_all_config();
}

void ConfigTab::disconnect()
{
    config_manager = nullptr;
    _show_widget(new NoDeviceWidget(NoDeviceWidget::default_message(), this));
}

void ConfigTab::_show_widget(QWidget *widget)
{
    if (current_widget) {
        // The old widget may be the one whose handler or message box is running right now (a
        // reboot, or the watchdog firing inside a box), so it must outlive the current call
        // chain: deleteLater runs only once control is back in the main event loop.
        layout_->removeWidget(current_widget);
        current_widget->hide();
        current_widget->deleteLater();
    }
    current_widget = widget;
    layout_->addWidget(widget);
}
