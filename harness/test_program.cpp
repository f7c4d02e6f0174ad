// Linked into every test program (tests/CMakeLists.txt), before its main runs.
#include "simulated_device.h"

namespace {

// The host waits fixed times for some answers, as the protocol says (the dump's 0.3 s, a query's
// 0.5 s). On a machine busy with many threads, a simulated device's line thread of normal
// priority could be kept from running for longer than that, and a test of something else would
// fail on a device that answered late; its lines are served ahead of the load.
struct RaisedLines
{
    RaisedLines() { SimulatedDevice::raise_line_priority(true); }
};
const RaisedLines raised_lines;

} // namespace
