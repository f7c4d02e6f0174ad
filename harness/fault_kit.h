#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "reply.h"

// The faults the matrices put on one answer of the simulated device, and how the window may end
// up afterwards. Every matrix uses these, so a row means the same in each of them.
// LateDump and CutDump put the device's configuration dump, with the password in Base64, where an
// answer belongs: whole, or cut inside the password with its rest late_ms behind.
// Repeated sends second_answer again late_ms after the answer; EndlessFlood sends junk without a
// pause for late_ms, far more than a flood of FLOOD_SIZE.
enum class Fault {
    HangUp,
    Silence,
    Late,
    Garbage,
    Bursts,
    Flood,
    TwoAnswers,
    BadCheck,
    StrayByte,
    LateDump,
    CutDump,
    Repeated,
    EndlessFlood
};
// How the window ends once the watchdog has had its say. Either: the outcome depends on how much
// of a flood the host happens to take in one read, which the kernel decides.
enum class End { Connected, Disconnected, Either };

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(End)

// More than the host takes in one read.
constexpr int FLOOD_SIZE = 1 << 20;
// The password the late dump carries, and the matrices' devices hold; with a non-ASCII letter so
// that every encoding of it differs.
extern const QString DUMP_PASSWORD;
// A whole configuration dump with DUMP_PASSWORD in Base64, as a device that discloses it sends it.
extern const QByteArray PASSWORD_DUMP;
// Where CutDump cuts it: in the middle of the password.
qsizetype password_dump_cut();
// Every form of a password an output could give away: the text, its ASCII head, its Base64 (of
// UTF-8 and of Latin-1), and every six characters in a row of those, so that a part of it cut
// off by a read shows too.
QStringList secret_pieces(const QString &password);
// Junk with invalid UTF-8 that never begins a frame: the invalid bytes are dropped and "noise;"
// is left, a text without "=".
extern const QByteArray GARBAGE;

// Where a junk fault (garbage, flood) goes: in place of the answer, or beside it (the answer
// still comes).
enum class JunkAt { InPlace, Before, After };

// What a fault makes of the answer, per matrix and point.
struct FaultShape
{
    int late_ms = 0;          // Late: how much later the answer comes
    int burst_pieces = 0;     // Bursts: how many pieces (0: one a byte)
    int burst_gap_ms = 0;     // Bursts: between two pieces
    QByteArray second_answer; // TwoAnswers: what follows the answer in the same burst
    JunkAt junk_at = JunkAt::InPlace;
    int junk_gap_ms = 0; // between the junk and the answer, when beside it
};

// The answer `good` (the model's own, or one a hook makes) with the fault on it. What takes the
// answer's place (a hang-up, silence, junk) comes when the answer would have.
Reply apply_fault(Fault fault, const Reply &good, const FaultShape &shape);

// The fault as row names say it ("hang-up", "late answer", ...).
const char *fault_name(Fault fault);
