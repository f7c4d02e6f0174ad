#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "device_result.h"
#include "text_codec.h"

class DeviceContext;
class DeviceLink;

// --keep-settings: a device's settings read before its update and, once it is back running the
// image's version, what the update changed written back, saved and read back. They live in
// memory only, for the one device's run.
namespace kept_settings {

struct Kept
{
    // Every writable setting; the password only when the dump disclosed it.
    ConfigMap values;
    bool password = false;
};

// Reads them on the open link before anything of the update is sent; `data` gains password_kept.
// A dump that does not come or lacks a setting is the failure: nothing is flashed, as the
// settings could not be put back.
DeviceResult read(DeviceContext &context, DeviceLink &link, Kept *kept, QJsonObject &data);

// After the device came back on `port` running the image's version: opens it, compares its
// settings with the kept ones and writes those that changed (settings_writer), each restored
// setting printed. `data` gains settings_kept (true only once the device is seen with every kept
// setting, compared or read back after the restore) and restored (the keys written back); a
// restore that fails names the settings left changed (not_restored) and is exit 1; a password
// written back that the device no longer shows is named in not_compared, never claimed read back.
DeviceResult restore(DeviceContext &context, const Kept &kept, const QString &port, bool wait_on_line,
                     QJsonObject data);

// No restore, for the reason the device's result already gives (the upload failed, or after
// APPLY the device did not come back running the image): `result`'s data say the settings were
// not kept, and after an APPLY a note says so.
DeviceResult not_restored(DeviceContext &context, DeviceResult result);

} // namespace kept_settings
