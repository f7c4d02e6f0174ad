#include "demo_ser2net.h"

#include <QCoreApplication>

namespace {

const char *const CONTEXT = "DemoSer2net";
//: The description of a simulated device's port reached through ser2net's raw TCP accepter, in the
//: port list's tool tip
const char *const TCP_DESCRIPTION = QT_TRANSLATE_NOOP("DemoSer2net", "Simulated StationZelvo through ser2net, raw TCP");
//: The description of a simulated device's port reached through ser2net's RFC 2217 accepter, in the
//: port list's tool tip
const char *const RFC2217_DESCRIPTION =
    QT_TRANSLATE_NOOP("DemoSer2net", "Simulated StationZelvo through ser2net, RFC 2217");
//: The manufacturer of a simulated device's port, in the port list's tool tip
const char *const MANUFACTURER = QT_TRANSLATE_NOOP("DemoSer2net", "Setup Zelvo demo");

} // namespace

DemoSer2net::DemoSer2net(const QStringList &device_paths) : server_(device_paths) {}

bool DemoSer2net::installed()
{
    return !Ser2netServer::program().isEmpty();
}

bool DemoSer2net::start()
{
    return server_.start();
}

QList<PortInfo> DemoSer2net::ports() const
{
    const QString manufacturer = QCoreApplication::translate(CONTEXT, MANUFACTURER);
    QList<PortInfo> ports;
    for (const Ser2netServer::Accepters &served : server_.accepters()) {
        ports.append(PortInfo{
            served.tcp_url(), QCoreApplication::translate(CONTEXT, TCP_DESCRIPTION), manufacturer, {}, {}, {}});
        ports.append(PortInfo{
            served.rfc2217_url(), QCoreApplication::translate(CONTEXT, RFC2217_DESCRIPTION), manufacturer, {}, {}, {}});
    }
    return ports;
}

QStringList DemoSer2net::console_lines() const
{
    QStringList lines;
    for (const Ser2netServer::Accepters &served : server_.accepters())
        lines.append(QStringLiteral("ser2net serves %1 on %2 and %3")
                         .arg(served.device_path, served.tcp_url(), served.rfc2217_url()));
    return lines;
}
