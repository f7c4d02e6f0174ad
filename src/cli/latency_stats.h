#pragma once

#include <vector>

// Minimum, median and 99th percentile of latencies, by nearest rank (the median of an even
// count is the lower middle value): every figure is one of the samples.
namespace latency_stats {

struct Summary
{
    double min_ms = 0;
    double median_ms = 0;
    double p99_ms = 0;
};

// The p-th percentile (0 < p <= 100) of sorted samples; 0 for none.
double percentile(const std::vector<double> &sorted, double p);
Summary summarize(std::vector<double> samples_ms);

} // namespace latency_stats
