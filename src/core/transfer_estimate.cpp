#include "transfer_estimate.h"

#include <algorithm>

namespace {
constexpr qint64 MS_PER_S = 1000;
constexpr qint64 S_PER_MIN = 60;
constexpr qint64 S_PER_H = 60 * S_PER_MIN;
} // namespace

TransferEstimate::TransferEstimate(qint64 total_bytes) : total_(std::max<qint64>(0, total_bytes)) {}

void TransferEstimate::add_sample(qint64 sent_bytes, qint64 elapsed_ms)
{
    // A count beyond the total is cut to it, so the rest in seconds_left() cannot turn negative.
    sent_ = std::clamp<qint64>(sent_bytes, 0, total_);
    last_ms_ = elapsed_ms;
    if (!sampled_) {
        sampled_ = true;
        first_sent_ = sent_;
        first_ms_ = elapsed_ms;
    }
}

std::optional<double> TransferEstimate::bytes_per_second() const
{
    const qint64 span_ms = last_ms_ - first_ms_;
    const qint64 moved = sent_ - first_sent_;
    if (!sampled_ || span_ms < MIN_SPAN_MS || moved <= 0)
        return std::nullopt;
    return double(moved) * MS_PER_S / double(span_ms);
}

std::optional<qint64> TransferEstimate::seconds_left() const
{
    // A rate exists only when bytes have moved, so the divisor below is above zero.
    if (!bytes_per_second())
        return std::nullopt;
    // In whole numbers, so that a rest that takes exactly n seconds reads n, not n + 1.
    const qint64 per_second_scaled = (sent_ - first_sent_) * MS_PER_S;
    // With 40000 of 100000 bytes sent in 4000 ms since a first sample of 0, this is 240000000
    // against 40000000, which gives 6 s; one byte more to go gives 7.
    const qint64 rest_scaled = (total_ - sent_) * (last_ms_ - first_ms_);
    return (rest_scaled + per_second_scaled - 1) / per_second_scaled;
}

qint64 kib_started(qint64 bytes)
{
    return bytes <= 0 ? 0 : (bytes + BYTES_PER_KIB - 1) / BYTES_PER_KIB;
}

DurationParts split_duration(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    if (seconds >= S_PER_H)
        return {seconds / S_PER_H, seconds % S_PER_H / S_PER_MIN, 0};
    return {0, seconds / S_PER_MIN, seconds % S_PER_MIN};
}

QString duration_text(qint64 seconds)
{
    const DurationParts parts = split_duration(seconds);
    if (parts.hours > 0)
        return QStringLiteral("%1 h %2 min").arg(parts.hours).arg(parts.minutes);
    if (parts.minutes > 0)
        return QStringLiteral("%1 min %2 s").arg(parts.minutes).arg(parts.seconds);
    return QStringLiteral("%1 s").arg(parts.seconds);
}

qint64 chunk_count(qint64 image_bytes)
{
    return image_bytes <= 0 ? 0 : (image_bytes + CHUNK_SIZE - 1) / CHUNK_SIZE;
}

double upload_floor_seconds(qint64 image_bytes, const OTAManager::Pace &pace)
{
    // INIT, every chunk and VERIFY each wait the settle delay before their answer is looked for;
    // the line is quiet before INIT and before VERIFY, and again after VERIFY's OK.
    const double exchanges = double(chunk_count(image_bytes) + 2);
    return 2 * pace.line_quiet + exchanges * pace.settle_delay + OTAManager::VERIFY_QUIET + pace.apply_delay;
}
