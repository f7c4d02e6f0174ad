#pragma once

#include <QList>
#include <memory>

#include "port_info.h"

class DemoDevices;
class MainWindow;

// The program's own main window with the demo's devices listed first in its port list, the first
// of them current, `also_listed` after them (their URLs through the demo's ser2net), and a title
// that says the device is simulated, so that no picture of it is taken for a real station.
std::unique_ptr<MainWindow> make_demo_window(const DemoDevices &devices, const QList<PortInfo> &also_listed = {});
