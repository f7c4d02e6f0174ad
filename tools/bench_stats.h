#pragma once

// The benchmarks' statistics: medians with their 95 % interval, and a straight line fitted by least
// squares with the 95 % interval of its slope, which tells a cost that grows with what is held from
// run-to-run noise around a flat one; and the seeded random order in which programs take turns.
#include <cstdint>
#include <random>
#include <vector>

namespace bench_stats {

double median(std::vector<double> values);

struct Interval
{
    double low = 0;
    double median = 0;
    double high = 0;
};

// The median and its 95 % interval from the ranks of the values, assuming nothing of their
// distribution (start-up times have a long tail). Up to ten values give the whole range.
Interval median_interval(std::vector<double> values);

// The median and 95 % interval of the ratios numerators[i] / denominators[i], each pair taken in
// the same round: a drift of the machine's speed that slows both alike leaves the ratio alone, which
// the ratio of the two medians does not. Pairs run up to the shorter list.
Interval paired_ratio_interval(const std::vector<double> &numerators, const std::vector<double> &denominators);

// A random order of 0 .. count - 1 (Fisher-Yates), drawn from `random`. Not std::shuffle: its draws
// are the standard library's own, so a printed seed would give another order on another build.
std::vector<int> random_order(int count, std::mt19937_64 &random);

struct Point
{
    double x = 0;
    double y = 0;
};

struct Fit
{
    double intercept = 0;
    double slope = 0;
    // Half the width of the slope's 95 % confidence interval: slope ± slope_margin (infinite for two
    // points).
    double slope_margin = 0;
    int points = 0;

    double at(double x) const { return intercept + slope * x; }
};

// Empty points, or all at one x, give a fit of zero points: there is no slope to tell.
Fit fit(const std::vector<Point> &points);

// Half the width of the 95 % interval of the mean slope of runs fitted each on its own, from the
// spread of their slopes; infinite for fewer than two runs. Honest where the points within one run
// are not independent, as on a machine whose speed drifts over a run.
double slope_margin_between(const std::vector<Fit> &runs);

// The two-sided 95 % quantile of Student's t for this many degrees of freedom (at least 1).
double t95(int degrees_of_freedom);

} // namespace bench_stats
