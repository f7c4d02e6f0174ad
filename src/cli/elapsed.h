#pragma once

#include <QElapsedTimer>
#include <chrono>

// Seconds since the clock started, to its millisecond.
inline double elapsed_seconds(const QElapsedTimer &clock)
{
    return std::chrono::duration<double>(std::chrono::milliseconds(clock.elapsed())).count();
}
