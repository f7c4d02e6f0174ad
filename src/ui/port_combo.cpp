#include "port_combo.h"

#include "plain_text.h"
#include "port_tooltip.h"
#include "terminal_text.h"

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
    // The details come from the device's USB descriptors: never read as markup.
    for (const PortInfo &port : ports)
        _add_port(port.name, port_tooltip(port));
    for (const Named &port : std::as_const(named_)) {
        if (find_port(port.name) >= 0)
            continue;
        _add_port(port.name, port.tooltip);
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
    int index = find_port(name);
    if (index < 0) {
        named_.append(Named{name, tooltip});
        // The first named port takes the place of "No device found".
        if (ports_.isEmpty() && count() == 1 && itemText(0) == no_device_found())
            removeItem(0);
        _add_port(name, tooltip);
        index = count() - 1;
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
    // An entry added without a name of its own (QComboBox::addItem) is its text.
    const QVariant name = currentData();
    if (name.isValid())
        return name.toString();
    const QString port = currentText();
    return port == no_device_found() ? QString() : port;
}

int PortCombo::find_port(const QString &name) const
{
    if (name.isEmpty() || name == no_device_found())
        return -1;
    const int index = findData(name, Qt::UserRole, Qt::MatchExactly);
    if (index >= 0)
        return index;
    const int by_text = findText(name, Qt::MatchExactly);
    return by_text >= 0 && !itemData(by_text).isValid() ? by_text : -1;
}

void PortCombo::_add_port(const QString &name, const QString &tooltip)
{
    // A name the user gave or a link's may hold controls or a direction override: shown as
    // itself, never as what it would make the list look like.
    addItem(terminal_text::printable(name), name);
    setItemData(count() - 1, plain_text::tooltip(tooltip), Qt::ToolTipRole);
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
