#include "demo_window.h"

#include <QCoreApplication>

#include "demo_devices.h"
#include "main_window.h"

std::unique_ptr<MainWindow> make_demo_window(const DemoDevices &devices, const QList<PortInfo> &also_listed)
{
    auto window = std::make_unique<MainWindow>(nullptr, devices.port_source(also_listed));
    //: The demo's window title, so that no picture of it is taken for a real station
    window->setWindowTitle(QCoreApplication::translate("DemoWindow", "Setup Zelvo (simulated device)"));
    return window;
}
