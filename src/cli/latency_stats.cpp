/*
 * Sorts the samples once and picks every figure from that order.
 */
#include "latency_stats.h"

#include <algorithm>
#include <cmath>

namespace latency_stats {

namespace {
constexpr double MEDIAN = 50.0;
constexpr double P99 = 99.0;
constexpr double HUNDRED = 100.0;
} // namespace

double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    // For the median of 4 samples the rank is ceil(0.5 * 4) = 2, which is index 1.
    const double rank = std::ceil(p / HUNDRED * double(sorted.size()));
    // A rank of 0 would wrap around when 1 is taken off the unsigned index.
    const size_t index = size_t(std::max(1.0, rank)) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

Summary summarize(std::vector<double> samples_ms)
{
    std::sort(samples_ms.begin(), samples_ms.end());
    Summary summary;
    if (samples_ms.empty())
        return summary;
    summary.min_ms = samples_ms.front();
    summary.median_ms = percentile(samples_ms, MEDIAN);
    summary.p99_ms = percentile(samples_ms, P99);
    return summary;
}

} // namespace latency_stats
