#include "port_combo.h"

#include "plain_text.h"
#include "port_tooltip.h"

#include <utility>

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
    for (const PortInfo &port : ports) {
        addItem(port.name);
        // The details come from the device's USB descriptors: never read as markup.
        setItemData(count() - 1, plain_text::tooltip(port_tooltip(port)), Qt::ToolTipRole);
    }
    for (const Named &port : std::as_const(named_)) {
        if (findText(port.name, Qt::MatchExactly) >= 0)
            continue;
        addItem(port.name);
        setItemData(count() - 1, plain_text::tooltip(port.tooltip), Qt::ToolTipRole);
    }
    if (count() == 0) {
        addItem(no_device_found());
        return;
    }
    // The first entry became current before its tool tip was set.
    _show_current_tooltip();
}

void PortCombo::add_named_port(const QString &name, const QString &tooltip)
{
    int index = findText(name, Qt::MatchExactly);
    if (index < 0) {
        named_.append(Named{name, tooltip});
        // The first named port takes the place of "No device found".
        if (ports_.isEmpty() && count() == 1 && itemText(0) == no_device_found())
            removeItem(0);
        addItem(name);
        index = count() - 1;
        setItemData(index, plain_text::tooltip(tooltip), Qt::ToolTipRole);
    }
    setCurrentIndex(index);
    _show_current_tooltip();
}

bool PortCombo::is_named(const QString &name) const
{
    for (const Named &port : named_)
        if (port.name == name)
            return true;
    return false;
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
