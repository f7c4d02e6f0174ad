#pragma once

#include <QLatin1String>

// The one device type this program supports, exactly as the device names itself.
constexpr QLatin1String SUPPORTED_DEVICE_TYPE("StationZelvo");
