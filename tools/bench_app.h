#pragma once

// bench-app's groups, each in a file of its own (bench_app_startup.cpp, bench_app_idle.cpp,
// bench_app_console.cpp, bench_app_memory.cpp, bench_app_upload.cpp), and what they share: a row
// of the table with its verdict, and the platform the window runs on.
#include <QString>
#include <cstdint>
#include <optional>

namespace bench_app {

constexpr double MS_PER_S = 1000.0;
constexpr double KIB_PER_MIB = 1024.0;

// What QT_QPA_PLATFORM names (xcb under Xvfb, or offscreen).
QString platform_name();
// One markdown table row; a figure without a target of its own (met empty) gets no verdict.
void row(const QString &what, const QString &measured, const QString &target, std::optional<bool> met);

// The groups; each prints its rows and returns the program's exit status. `argc` and `argv` go to
// the QApplication of those that make one.
int run_startup(int runs, const QString &label, bool parts, std::uint64_t seed);
int run_idle(int argc, char **argv, int seconds, bool logging);
int run_console(int argc, char **argv, int target_lines, int runs);
int run_memory(int argc, char **argv, int target_lines);
// `ser2net_scheme` empty: the device's pty; "tcp" or "rfc2217": through a ser2net on the loopback.
int run_upload(int argc, char **argv, const QString &ser2net_scheme = {});

} // namespace bench_app
