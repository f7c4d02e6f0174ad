/*
 * Makes a faulty answer out of a good one. apply_fault returns a new Reply, a list of byte pieces
 * each with the delay before it, and leaves the good one as it was. A hang-up, junk or a dump in
 * the answer's place waits for the good answer's first delay, which first_delay reads. with_junk
 * places garbage and floods, and secret_pieces lists the texts by which a password shows in an
 * output.
 */
#include "fault_kit.h"

#include <limits>

const QByteArray GARBAGE = QByteArrayLiteral("\xff\xfe"
                                             "no\x80ise\xc3;\r\n");

const QString DUMP_PASSWORD = QStringLiteral("Zq7!pass-w\u00f6rd");
// Built from DUMP_PASSWORD when the program starts, so it must stay below it: such constants are
// initialised in the order they are written.
const QByteArray PASSWORD_DUMP = "version=4.5.6;device=StationZelvo;mode=MQTT;transport=TCP;dhcp=off;ip=10.0.0.7;"
                                 "gateway=10.0.0.1;netmask=255.0.0.0;port=28051;broker=10.0.0.9:1883;"
                                 "mqtt_client=box7;mqtt_user=op;mqtt_pass="
                                 + DUMP_PASSWORD.toUtf8().toBase64() + ";config_end;\r\n";

qsizetype password_dump_cut()
{
    // In the middle of the password's Base64.
    const qsizetype value = PASSWORD_DUMP.indexOf("mqtt_pass=") + qsizetype(sizeof "mqtt_pass=") - 1;
    // The - 1 above drops the literal's closing zero, so value is the first Base64 character. The
    // 14 UTF-8 bytes of DUMP_PASSWORD make 20 characters, so the cut falls 10 behind value.
    return value + (PASSWORD_DUMP.indexOf(';', value) - value) / 2;
}

QStringList secret_pieces(const QString &password)
{
    constexpr int RUN = 6;
    qsizetype ascii = 0;
    while (ascii < password.size() && password.at(ascii).unicode() < 0x80)
        ++ascii;
    const QStringList whole{password, QString::fromLatin1(password.toUtf8().toBase64()),
                            QString::fromLatin1(password.toLatin1().toBase64())};
    // The whole forms go in first, so one shorter than RUN, which yields no run below, is still
    // listed.
    QStringList pieces = whole;
    pieces.append(password.left(ascii));
    for (const QString &form : whole) {
        // A form of n characters gives n - 5 runs: 8 for the 13 characters of DUMP_PASSWORD.
        for (qsizetype i = 0; i + RUN <= form.size(); ++i)
            pieces.append(form.mid(i, RUN));
    }
    // An ASCII password has the same Base64 in both encodings and is its own head.
    pieces.removeDuplicates();
    return pieces;
}

namespace {

// An endless flood: this much junk every few milliseconds, faster than the host reads it.
constexpr int ENDLESS_FLOOD_PIECE = 32 * 1024;
constexpr int ENDLESS_FLOOD_GAP_MS = 5;

// A stray byte ahead of a frame: not a magic byte, so the frame seems to start one byte late.
const QByteArray STRAY_BYTE(1, '\0');

int first_delay(const Reply &reply)
{
    return reply.isEmpty() ? 0 : reply.first().delay_ms;
}

Reply with_junk(const Reply &junk, const Reply &good, const FaultShape &shape)
{
    switch (shape.junk_at) {
    case JunkAt::InPlace:
        break;
    case JunkAt::Before: {
        // The junk takes over the answer's first delay, so the answer's own becomes 0; otherwise
        // that wait would count twice.
        Reply answer = good;
        if (!answer.isEmpty())
            answer.first().delay_ms = 0;
        return reply::then(reply::delayed(junk, first_delay(good)), answer, shape.junk_gap_ms);
    }
    case JunkAt::After:
        return reply::then(good, junk, shape.junk_gap_ms);
    }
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
    case Fault::LateDump:
        return reply::bytes(PASSWORD_DUMP, first_delay(good));
    case Fault::CutDump: {
        const qsizetype cut = password_dump_cut();
        return {{first_delay(good), PASSWORD_DUMP.left(cut), false}, {shape.late_ms, PASSWORD_DUMP.mid(cut), false}};
    }
    case Fault::Repeated:
        return reply::then(good, reply::bytes(shape.second_answer), shape.late_ms);
    case Fault::EndlessFlood: {
        const QByteArray piece = reply::flood(ENDLESS_FLOOD_PIECE).constFirst().bytes;
        Reply junk;
        // Each delay counts from the piece before, so a late_ms of 1000 gives 200 pieces, 6.25 MiB
        // in all, and 0 gives none.
        for (int at = 0; at < shape.late_ms; at += ENDLESS_FLOOD_GAP_MS)
            junk.append({junk.isEmpty() ? first_delay(good) : ENDLESS_FLOOD_GAP_MS, piece, false});
        return junk;
    }
    }
    // Reached only by a value that is no enumerator, as every case returns.
    return reply::silence();
}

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
    case Fault::LateDump:
        return "late dump";
    case Fault::CutDump:
        return "dump cut in the password";
    case Fault::Repeated:
        return "repeated answer";
    case Fault::EndlessFlood:
        return "endless flood";
    }
    return "";
}
