#pragma once

#include <memory>

class DemoDevices;
class MainWindow;

// The program's own main window with the demo's devices listed first in its port list, the first
// of them current, and a title that says the device is simulated, so that no picture of it is
// taken for a real station.
std::unique_ptr<MainWindow> make_demo_window(const DemoDevices &devices);
