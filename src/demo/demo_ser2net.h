#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "port_info.h"
#include "ser2net_server.h"

// The demo's stations served over the network as well (--ser2net), so that ports on other machines
// can be tried without hardware: a ser2net of the demo's own puts each station's pseudo-terminal
// behind a raw TCP and an RFC 2217 accepter on free ports of 127.0.0.1, and the window lists them
// as their URLs. ser2net ends with this object (and with the program, however it ends); the
// system's ser2net service is never touched.
class DemoSer2net
{
public:
    explicit DemoSer2net(const QStringList &device_paths);

    // Whether ser2net is installed at all.
    static bool installed();
    // Starts ser2net; false with the reason in error().
    bool start();
    QString error() const { return server_.error(); }

    // Each station's tcp:// URL, then its rfc2217:// one, in the stations' order, with what the
    // port list's tool tip says of them.
    QList<PortInfo> ports() const;
    // One console line per station: its pseudo-terminal and the URLs that reach it.
    QStringList console_lines() const;

private:
    Ser2netServer server_;
};
