/*
 * Builds replies as lists of timed steps and reshapes existing ones. Each delay counts from the
 * step before, so a change to the first step's delay moves the whole reply. The functions that
 * change a reply work on their own copy and return it, so calls can be nested in one expression.
 */
#include "reply.h"

#include <algorithm>

#include "device_frames.h"

namespace reply {

Reply bytes(const QByteArray &data, int delay_ms)
{
    return {ReplyStep{delay_ms, data, false}};
}

Reply silence()
{
    return {};
}

Reply hang_up(int delay_ms)
{
    return {ReplyStep{delay_ms, {}, true}};
}

Reply bursts(const QByteArray &data, int pieces, int gap_ms)
{
    Reply steps;
    // At least one piece and, for data that is not empty, no more pieces than bytes; empty data
    // gives one empty step. The first `extra` pieces carry one byte more: 10 bytes in 3 pieces go
    // out as 4, 3 and 3.
    pieces = std::max(1, std::min(pieces, int(data.size())));
    const int base = int(data.size()) / pieces;
    const int extra = int(data.size()) % pieces;
    int at = 0;
    for (int i = 0; i < pieces; ++i) {
        const int n = base + (i < extra ? 1 : 0);
        steps.append(ReplyStep{i == 0 ? 0 : gap_ms, data.mid(at, n), false});
        at += n;
    }
    return steps;
}

Reply flood(int size)
{
    // Only bytes 0x80..0xFF in a rising run: no valid UTF-8 sequence, and the run starts at 0x80,
    // never at a frame's first magic byte.
    constexpr int JUNK_FIRST = 0x80;
    constexpr int JUNK_SPAN = 0x80;
    QByteArray junk(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        junk[i] = char(JUNK_FIRST + i % JUNK_SPAN);
    return bytes(junk);
}

QByteArray frame(quint8 cmd, const QByteArray &payload, bool good_check)
{
    return device_frames::frame(cmd, payload, good_check);
}

Reply delayed(Reply reply, int ms)
{
    // Silence has no step to push back and stays silence.
    if (!reply.isEmpty())
        reply.first().delay_ms += ms;
    return reply;
}

Reply then(Reply first, Reply after, int gap_ms)
{
    first += delayed(std::move(after), gap_ms);
    return first;
}

Reply in_bursts(const Reply &reply, int pieces, int gap_ms)
{
    Reply steps;
    for (const ReplyStep &step : reply) {
        if (step.hang_up || step.bytes.isEmpty())
            steps.append(step);
        else
            steps += delayed(bursts(step.bytes, pieces, gap_ms), step.delay_ms);
    }
    return steps;
}

Reply prefixed(const QByteArray &extra, Reply reply)
{
    // The transport does not send the bytes of a hang-up step, so the extra bytes get a step of
    // their own ahead of it.
    if (reply.isEmpty() || reply.first().hang_up)
        reply.prepend(ReplyStep{0, {}, false});
    reply.first().bytes.prepend(extra);
    return reply;
}

Reply suffixed(Reply reply, const QByteArray &extra)
{
    if (reply.isEmpty() || reply.last().hang_up)
        reply.append(ReplyStep{0, {}, false});
    reply.last().bytes.append(extra);
    return reply;
}

Reply with_bad_check(Reply reply)
{
    for (ReplyStep &step : reply) {
        // Inverting all bits gives a value that differs from the one that was there, whatever it
        // was.
        if (device_frames::frame_at(step.bytes, 0))
            step.bytes[device_frames::CHECK_AT] = char(~quint8(step.bytes[device_frames::CHECK_AT]));
    }
    return reply;
}

int duration_ms(const Reply &reply)
{
    int total = 0;
    for (const ReplyStep &step : reply)
        total += std::max(0, step.delay_ms);
    return total;
}

} // namespace reply
