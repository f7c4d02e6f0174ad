#include "bench_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace bench_stats {

namespace {
// The normal distribution's two-sided 95 % quantile.
constexpr double Z95 = 1.959963984540054;
// Table values for the fewest degrees of freedom, where the expansion below drifts off.
constexpr double SMALL_DF_T95[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228};
} // namespace

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Interval median_interval(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const double n = double(values.size());
    // Normal approximation of the binomial ranks around the middle, 1-based.
    const double spread = Z95 * std::sqrt(n) / 2;
    const double low_rank = std::max(1.0, std::floor(n / 2 - spread));
    const double high_rank = std::min(n, std::ceil(n / 2 + 1 + spread));
    return {values[size_t(low_rank) - 1], median(values), values[size_t(high_rank) - 1]};
}

Interval paired_ratio_interval(const std::vector<double> &numerators, const std::vector<double> &denominators)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < numerators.size() && i < denominators.size(); ++i)
        ratios.push_back(numerators[i] / denominators[i]);
    return median_interval(std::move(ratios));
}

std::vector<int> random_order(int count, std::mt19937_64 &random)
{
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
        order.push_back(i);
    // The modulo's bias is below one in 2^60 for the handful of programs there are.
    for (int i = count - 1; i > 0; --i)
        std::swap(order[size_t(i)], order[size_t(random() % std::uint64_t(i + 1))]);
    return order;
}

double t95(int degrees_of_freedom)
{
    constexpr int small = int(sizeof SMALL_DF_T95 / sizeof SMALL_DF_T95[0]);
    if (degrees_of_freedom < 1)
        degrees_of_freedom = 1;
    if (degrees_of_freedom <= small)
        return SMALL_DF_T95[degrees_of_freedom - 1];
    // Cornish-Fisher expansion of t around the normal quantile.
    const double z = Z95;
    const double n = degrees_of_freedom;
    const double z3 = z * z * z;
    const double z5 = z3 * z * z;
    const double z7 = z5 * z * z;
    return z + (z3 + z) / (4 * n) + (5 * z5 + 16 * z3 + 3 * z) / (96 * n * n)
           + (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * n * n * n);
}

double slope_margin_between(const std::vector<Fit> &runs)
{
    const size_t n = runs.size();
    if (n < 2)
        return std::numeric_limits<double>::infinity();
    double mean = 0;
    for (const Fit &run : runs)
        mean += run.slope;
    mean /= double(n);
    double squares = 0;
    for (const Fit &run : runs)
        squares += (run.slope - mean) * (run.slope - mean);
    return t95(int(n) - 1) * std::sqrt(squares / double(n - 1) / double(n));
}

Fit fit(const std::vector<Point> &points)
{
    const size_t n = points.size();
    if (n == 0)
        return {};
    double mean_x = 0;
    double mean_y = 0;
    for (const Point &p : points) {
        mean_x += p.x;
        mean_y += p.y;
    }
    mean_x /= double(n);
    mean_y /= double(n);
    // Sums about the means, which keeps the sums small when x runs into the hundreds of thousands.
    double sxx = 0;
    double sxy = 0;
    for (const Point &p : points) {
        sxx += (p.x - mean_x) * (p.x - mean_x);
        sxy += (p.x - mean_x) * (p.y - mean_y);
    }
    if (sxx == 0)
        return {};
    Fit result;
    result.points = int(n);
    result.slope = sxy / sxx;
    result.intercept = mean_y - result.slope * mean_x;
    // Two points leave no residual to tell the noise by: the slope could be anything.
    result.slope_margin = std::numeric_limits<double>::infinity();
    if (n > 2) {
        double residuals = 0;
        for (const Point &p : points) {
            const double e = p.y - result.at(p.x);
            residuals += e * e;
        }
        const int df = int(n) - 2;
        result.slope_margin = t95(df) * std::sqrt(residuals / df / sxx);
    }
    return result;
}

} // namespace bench_stats
