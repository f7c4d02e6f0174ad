#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

#include "device_result.h"

class CommandRun;
class DeviceContext;
class DeviceLink;

namespace flash_command {

// What every device's upload shares: the image and how to send it.
struct Plan
{
    QByteArray image;
    // Computed once, whatever the number of devices.
    quint32 crc32 = 0;
    QString header_version; // empty when the image has no metadata header
    bool fast = false;
    std::optional<int> wait_seconds;
    // --keep-settings (with --wait): the settings read before the update, restored after it.
    bool keep_settings = false;
    QJsonObject image_data;
};

// Reads the image as the window does (a regular, bounded, non-empty file) into the plan; the
// refusal, or empty. `description` gets the line that names its size, CRC-32 and header.
QString load(const QString &path, Plan *plan, QString *description);

// How one upload is shown: the device's progress with the bytes sent so far, and the upload's
// log lines. Either may be empty.
struct UploadView
{
    std::function<void(int percent, qint64 sent)> progress;
    std::function<void(const QString &line)> log;
};

// What one upload did: its result, and the image bytes it sent in how long.
struct Uploaded
{
    DeviceResult result;
    qint64 bytes = 0;
    double seconds = 0;
};

// The upload on an open link, from INIT to APPLY, ended early by the hub's interrupt (never an
// APPLY after it). `data` gets whether APPLY went out, the bytes and the seconds.
Uploaded upload(DeviceContext &context, DeviceLink &link, const Plan &plan, const UploadView &view, QJsonObject &data);
// "{bytes} bytes in {seconds} s ({rate} KiB/s)", the line every flash ends with.
QString rate_text(const Uploaded &uploaded);

// After APPLY: waits up to the plan's --wait for the device to go away and come back running the
// image's header version; `data` gets the port and the version it came back with.
DeviceResult await_return(DeviceContext &context, const Plan &plan, QJsonObject data);

// flash IMAGE: the upload as the window runs it, on every device at once; with --wait, the
// proof that the device came back running the image's version, and with --keep-settings the
// settings the update changed put back.
int run(CommandRun &run);

} // namespace flash_command
