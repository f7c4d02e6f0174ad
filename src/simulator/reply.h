#pragma once

#include <QByteArray>
#include <QList>

// One step of a reply: wait delay_ms after the previous step (or after the request), then send
// the bytes, or hang up (close the master side, which the host sees like an unplug).
struct ReplyStep
{
    int delay_ms = 0;
    QByteArray bytes;
    bool hang_up = false;
};
// A whole reply; an empty list is silence.
using Reply = QList<ReplyStep>;

namespace reply {

Reply bytes(const QByteArray &data, int delay_ms = 0);
Reply silence();
Reply hang_up(int delay_ms = 0);
// The data cut into `pieces` bursts, gap_ms apart.
Reply bursts(const QByteArray &data, int pieces, int gap_ms);
// `size` bytes of junk (not UTF-8, never a frame start).
Reply flood(int size);
// An update-protocol response frame, built by the device's own code.
QByteArray frame(quint8 cmd, const QByteArray &payload = {}, bool good_check = true);

// Changes of a whole reply, for wrapping the model's own answer.

// The reply pushed back by ms (its first step waits that much longer).
Reply delayed(Reply reply, int ms);
// `after` follows the reply, gap_ms after its last step.
Reply then(Reply first, Reply after, int gap_ms = 0);
// Every step's bytes cut into `pieces` bursts, gap_ms apart.
Reply in_bursts(const Reply &reply, int pieces, int gap_ms);
// Extra bytes in the same burst: ahead of the reply's first step, or behind its last.
Reply prefixed(const QByteArray &extra, Reply reply);
Reply suffixed(Reply reply, const QByteArray &extra);
// The check byte of every frame the reply starts a step with, turned wrong.
Reply with_bad_check(Reply reply);
// How long the reply takes from the request to its last step.
int duration_ms(const Reply &reply);

} // namespace reply
