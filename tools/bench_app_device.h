#pragma once

// The simulated device of bench-app's idle and upload groups, in a child process of its own, so
// that none of its work is counted as the window's.
#include <QString>
#include <QtGlobal>
#include <optional>
#include <sys/types.h>

namespace bench_app {

// The child reports the pty's path and lives until the parent closes its end of the pipe; then it
// reports what it received on the same pipe and ends.
struct DeviceProcess
{
    pid_t pid = -1;
    int keep_alive_fd = -1;
    int report_fd = -1;
    QString port;
};

// What the device had at its end: the image it assembled from the chunks and whether APPLY came.
struct DeviceReport
{
    qint64 image_size = -1;
    quint32 image_crc32 = 0;
    bool applied = false;
};

// Starts the device in its child; none when it did not start.
std::optional<DeviceProcess> fork_device();
// Ends it and takes its report.
DeviceReport stop_device(DeviceProcess &device);

} // namespace bench_app
