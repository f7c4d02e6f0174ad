/*
 * Turns a good reply into a faulty one for tests. apply_fault picks the fault and builds the
 * result with the reply helpers; the faults that send junk share with_junk, which places it as the
 * shape asks. Where junk or a hang-up takes the answer's place, it keeps the answer's first delay.
 */
#include "fault_kit.h"

#include <limits>

const QByteArray GARBAGE = QByteArrayLiteral("\xff\xfe"
                                             "no\x80ise\xc3;\r\n");

namespace {

// A stray byte ahead of a frame: not a magic byte, so the frame seems to start one byte late.
const QByteArray STRAY_BYTE(1, '\0');

// An empty reply has no first step to ask, so its delay counts as 0.
int first_delay(const Reply &reply)
{
    return reply.isEmpty() ? 0 : reply.first().delay_ms;
}

Reply with_junk(const Reply &junk, const Reply &good, const FaultShape &shape)
{
    switch (shape.junk_at) {
    case JunkAt::InPlace:
        break;
    // The junk takes over the answer's own delay, so the copy's is set to 0; otherwise that wait
    // would count twice.
    case JunkAt::Before: {
        Reply answer = good;
        if (!answer.isEmpty())
            answer.first().delay_ms = 0;
        return reply::then(reply::delayed(junk, first_delay(good)), answer, shape.junk_gap_ms);
    }
    case JunkAt::After:
        return reply::then(good, junk, shape.junk_gap_ms);
    }
    // InPlace ends here: the junk is sent instead of the answer, at the time the answer was due.
    return reply::delayed(junk, first_delay(good));
}

} // namespace

Reply apply_fault(Fault fault, const Reply &good, const FaultShape &shape)
{
    switch (fault) {
    case Fault::HangUp:
        return reply::hang_up(first_delay(good));
    case Fault::Silence:
        return reply::silence();
    case Fault::Late:
        return reply::delayed(good, shape.late_ms);
    case Fault::Garbage:
        return with_junk(reply::bytes(GARBAGE), good, shape);
    case Fault::Bursts:
        // More pieces than bytes is a byte a piece.
        return reply::in_bursts(good, shape.burst_pieces > 0 ? shape.burst_pieces : std::numeric_limits<int>::max(),
                                shape.burst_gap_ms);
    case Fault::Flood:
        return with_junk(reply::flood(FLOOD_SIZE), good, shape);
    case Fault::TwoAnswers:
        return reply::suffixed(good, shape.second_answer);
    case Fault::BadCheck:
        return reply::with_bad_check(good);
    case Fault::StrayByte:
        return reply::prefixed(STRAY_BYTE, good);
    }
    return reply::silence();
}

// The names are string literals, so the pointer stays valid; a value without a case gives an empty
// string, not null.
const char *fault_name(Fault fault)
{
    switch (fault) {
    case Fault::HangUp:
        return "hang-up";
    case Fault::Silence:
        return "silence";
    case Fault::Late:
        return "late answer";
    case Fault::Garbage:
        return "garbage";
    case Fault::Bursts:
        return "split answer";
    case Fault::Flood:
        return "flood";
    case Fault::TwoAnswers:
        return "two answers";
    case Fault::BadCheck:
        return "wrong check byte";
    case Fault::StrayByte:
        return "stray byte";
    }
    return "";
}
