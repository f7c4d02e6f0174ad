#pragma once

#include <QList>
#include <QString>

#include "password_masker.h"

// The texts a client read lately, as one stream, with the runs its masker hid in them. Whatever
// part of them is output later gets the same runs hidden, so a password cut across two answers
// stays masked in the part either of them brought, and in a value parsed out of one.
class ReadHistory
{
public:
    // Characters kept, the oldest dropped first: a few whole answers (a text answer is at most
    // 64 KiB), more than any output quotes from.
    static constexpr qsizetype MAX_CHARS = 128 * 1024;
    // A hidden run this long or longer is hidden wherever it occurs in an output, also where the
    // output joins pieces of the stream differently from the stream itself. Shorter ones would
    // hide ordinary values ("on", a digit) by chance.
    static constexpr qsizetype MIN_LOOSE_RUN = 4;

    // Appends a text as read, with the runs the stream masker hid in it (positions in `text`).
    void add(const QString &text, const QList<PasswordMasker::Run> &runs);

    // The text as an output may show it: the runs hidden where it was read (newest first; of
    // several places, the one that hides most), long hidden runs anywhere in it, and the
    // password after a "mqtt_pass=" of its own, each run shown as "****".
    QString shown(const QString &text) const;

private:
    using Run = PasswordMasker::Run;

    // The runs of stream_ inside [from, from + length), in the text's positions.
    QList<Run> runs_within(qsizetype from, qsizetype length) const;
    void drop_oldest(qsizetype count);

    QString stream_;
    // In stream_'s positions, in order.
    QList<Run> runs_;
};
