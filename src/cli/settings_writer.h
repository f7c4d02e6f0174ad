#pragma once

#include "console.h"
#include "device_result.h"
#include "text_codec.h"

class DeviceLink;

// Writes settings the way the window's form does, and proves they took (settings_apply): each in
// the form's save order, then the save to flash (unless told not to), then the dump read back and
// compared. The first refusal or mismatch is the error, naming its key; a read-back that lacks any
// setting (its wait cut it) is one too, naming the settings it could not compare: "verified" only
// for a whole dump. An interrupt does not cut this short: the settings, the save and the read-back
// run to their end, each within its own time-out, and `note` gets a line that says so when the
// interrupt comes.
DeviceResult write_settings(DeviceLink &link, const ConfigMap &settings, bool save, const ConsoleSink &note = {});

// The dump's settings as the tool shows them: the password as "****", every other key and value
// as the link shows a device text.
ConfigMap shown_settings(const DeviceLink &link, const text_codec::DumpItems &dump);
