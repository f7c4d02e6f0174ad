#pragma once

// The benchmarks' statistics: medians with their 95 % interval, and a straight line fitted by least
// squares with the 95 % interval of its slope, which tells a cost that grows with what is held from
// run-to-run noise around a flat one.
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
