#pragma once

// Readings of the running process for the benchmark and soak tools, and the start-up probe.
// Header-only and free of Qt, so the core-only build's benchmark and the probe plugin use it alike.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

namespace process_stats {

inline long long monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// User plus system time of the process (RUSAGE_SELF) or of the calling thread (RUSAGE_THREAD).
inline double cpu_seconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A field of /proc/self/status in kB (e.g. "VmRSS"), or -1.
inline long long status_kib(const char *field)
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long long value = -1;
    const size_t field_len = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, field_len) == 0 && line[field_len] == ':') {
            value = std::atoll(line + field_len + 1);
            break;
        }
    }
    std::fclose(status);
    return value;
}

} // namespace process_stats
