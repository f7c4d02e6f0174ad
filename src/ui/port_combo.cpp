#include "port_combo.h"

#include "plain_text.h"
#include "port_tooltip.h"

namespace {
constexpr int MIN_WIDTH = 150;
} // namespace

PortCombo::PortCombo(QWidget *parent) : QComboBox(parent)
{
    setMinimumWidth(MIN_WIDTH);
    setEditable(false);
    connect(this, &QComboBox::currentIndexChanged, this, &PortCombo::_show_current_tooltip);
}

QString PortCombo::no_device_found()
{
    //: The only entry of the port list when the system lists no serial port
    return tr("No device found");
}

void PortCombo::show_ports(const QList<PortInfo> &ports)
{
    clear();
    ports_ = ports;
    if (ports.isEmpty()) {
        addItem(no_device_found());
        return;
    }
    for (const PortInfo &port : ports) {
        addItem(port.name);
        // The details come from the device's USB descriptors: never read as markup.
        setItemData(count() - 1, plain_text::tooltip(port_tooltip(port)), Qt::ToolTipRole);
    }
    // The first entry became current before its tool tip was set.
    _show_current_tooltip();
}

QString PortCombo::current_port() const
{
    const QString port = currentText();
    return port == no_device_found() ? QString() : port;
}

PortInfo PortCombo::port_info(const QString &name) const
{
    for (const PortInfo &port : ports_) {
        if (port.name == name)
            return port;
    }
    PortInfo named;
    named.name = name;
    return named;
}

void PortCombo::_show_current_tooltip()
{
    setToolTip(itemData(currentIndex(), Qt::ToolTipRole).toString());
}
