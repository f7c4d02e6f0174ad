#pragma once

// The benchmarks' table: each figure is one markdown row with its target and verdict, which
// scripts/bench gathers from every benchmark into one table. Header-only, like process_stats.h.
#include <QString>
#include <QTextStream>

#include "bench_stats.h"

namespace bench_table {

inline const char *pass_or_miss(bool met)
{
    return met ? "pass" : "**miss**";
}

inline void row(QTextStream &out, const QString &what, const QString &measured, const QString &target,
                const char *result)
{
    out << "| " << what << " | " << measured << " | " << target << " | " << result << " |\n";
}

// "1.234 (1.100 to 1.400)": a median and its 95 % interval, the unit after the median.
inline QString interval_text(const bench_stats::Interval &interval, int decimals, const QString &unit = {})
{
    return QString("%1%4 (%2 to %3)")
        .arg(interval.median, 0, 'f', decimals)
        .arg(interval.low, 0, 'f', decimals)
        .arg(interval.high, 0, 'f', decimals)
        .arg(unit);
}

} // namespace bench_table
