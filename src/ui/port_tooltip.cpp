#include "port_tooltip.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

const char *const CONTEXT = "PortTooltip";

QString say(const char *text)
{
    return QCoreApplication::translate(CONTEXT, text);
}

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
        lines.append(say("Description: %1").arg(port.description));
    if (!port.manufacturer.isEmpty())
        lines.append(say("Manufacturer: %1").arg(port.manufacturer));
    if (port.vendor_id && port.product_id) {
        //: %1 is the USB vendor id, %2 the product id, both in hexadecimal
        lines.append(say("USB ID: %1:%2 (vendor:product)").arg(usb_id(*port.vendor_id), usb_id(*port.product_id)));
    } else if (port.vendor_id) {
        lines.append(say("USB vendor ID: %1").arg(usb_id(*port.vendor_id)));
    } else if (port.product_id) {
        lines.append(say("USB product ID: %1").arg(usb_id(*port.product_id)));
    }
    if (!port.serial_number.isEmpty())
        lines.append(say("Serial number: %1").arg(port.serial_number));
    if (lines.isEmpty())
        return say("The system gives no details of this port");
    return lines.join(QLatin1Char('\n'));
}
