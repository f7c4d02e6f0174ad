#include "port_tooltip.h"

#include <QCoreApplication>
#include <QStringList>

#include "terminal_text.h"

namespace {

// The context of these texts in the translations; a class, so that lupdate finds them.
class PortTooltip
{
    Q_DECLARE_TR_FUNCTIONS(PortTooltip)
};

// As lsusb and udev write USB ids: four lower-case hex digits.
QString usb_id(quint16 id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

} // namespace

QString port_tooltip(const PortInfo &port)
{
    QStringList lines;
    if (!port.description.isEmpty())
        lines.append(PortTooltip::tr("Description: %1").arg(terminal_text::printable(port.description)));
    if (!port.manufacturer.isEmpty())
        lines.append(PortTooltip::tr("Manufacturer: %1").arg(terminal_text::printable(port.manufacturer)));
    if (port.vendor_id && port.product_id) {
        //: %1 is the USB vendor id, %2 the product id, both in hexadecimal
        lines.append(
            PortTooltip::tr("USB ID: %1:%2 (vendor:product)").arg(usb_id(*port.vendor_id), usb_id(*port.product_id)));
    } else if (port.vendor_id) {
        lines.append(PortTooltip::tr("USB vendor ID: %1").arg(usb_id(*port.vendor_id)));
    } else if (port.product_id) {
        lines.append(PortTooltip::tr("USB product ID: %1").arg(usb_id(*port.product_id)));
    }
    if (!port.serial_number.isEmpty())
        lines.append(PortTooltip::tr("Serial number: %1").arg(terminal_text::printable(port.serial_number)));
    if (lines.isEmpty())
        return PortTooltip::tr("The system gives no details of this port");
    return lines.join(QLatin1Char('\n'));
}
