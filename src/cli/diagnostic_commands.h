#pragma once

#include <functional>

#include "device_result.h"
#include "device_vocabulary.h"

class CommandRun;
class DeviceLink;

// The commands that exercise the device: test (a relay diagnostic) and ping.
namespace diagnostic_commands {

// Runs the diagnostic on the open link and says how it went, the device's answers masked;
// `tick` is called about every 50 ms with the seconds since the start while the device runs it.
DeviceResult run_diagnostic(DeviceLink &link, const device_vocabulary::Diagnostic &diagnostic,
                            const std::function<void(double seconds)> &tick = {});

int test(CommandRun &run);
int ping(CommandRun &run);

} // namespace diagnostic_commands
