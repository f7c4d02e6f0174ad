#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include "ota_manager.h"

// How far a transfer has come and how long the rest takes at the rate so far, for an upload's
// progress texts in the window and in zelvo-cli. It keeps no clock: the caller gives each sample's
// time. The rate is measured from the first sample, so a caller that does not see the transfer
// begin gives its first piece as that sample.
class TransferEstimate
{
public:
    // The rate counts only once the samples span this long: the first pieces say little of the
    // pace the device keeps.
    static constexpr qint64 MIN_SPAN_MS = 2000;

    explicit TransferEstimate(qint64 total_bytes = 0);

    // `sent_bytes` of the total are out, `elapsed_ms` after a start of the caller's choosing.
    void add_sample(qint64 sent_bytes, qint64 elapsed_ms);

    qint64 total_bytes() const { return total_; }
    // As of the last sample, never more than the total.
    qint64 sent_bytes() const { return sent_; }
    // Bytes per second from the first sample to the last; none while they span less than
    // MIN_SPAN_MS or nothing moved between them.
    std::optional<double> bytes_per_second() const;
    // Whole seconds the rest takes at that rate, rounded up; none while there is no rate.
    std::optional<qint64> seconds_left() const;

private:
    qint64 total_ = 0;
    qint64 sent_ = 0;
    qint64 first_sent_ = 0;
    qint64 first_ms_ = 0;
    qint64 last_ms_ = 0;
    bool sampled_ = false;
};

// Bytes in a KiB, for every size and rate the programs print in KiB.
constexpr qint64 BYTES_PER_KIB = 1024;

// Whole KiB with a started one counted: a non-empty transfer is never "0 KiB", and the sent
// bytes read the same as the total once all are out.
qint64 kib_started(qint64 bytes);

// A duration as a person reads it: seconds under a minute, minutes and seconds under an hour, hours
// and minutes beyond (the seconds dropped). The window words the parts in the user's language.
struct DurationParts
{
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
};
DurationParts split_duration(qint64 seconds);
// The same in English, as zelvo-cli prints it: "28 s", "3 min 10 s", "2 h 5 min".
QString duration_text(qint64 seconds);

// How many CHUNK requests carry an image of this size.
qint64 chunk_count(qint64 image_bytes);
// The least time an upload of the image takes at `pace`, from the quiet line before INIT to the end
// of APPLY, with a device that answers every request at once: the waits the client keeps itself.
double upload_floor_seconds(qint64 image_bytes, const OTAManager::Pace &pace);
