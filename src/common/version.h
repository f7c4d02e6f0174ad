#pragma once

// The application version, in one place; CMake reads it from here too.
#define SETUP_ZELVO_VERSION "1.0.0"

inline constexpr const char *APP_VERSION = SETUP_ZELVO_VERSION;
