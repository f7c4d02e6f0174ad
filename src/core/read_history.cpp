/*
 * Keeps recently read text with its hidden runs, and masks later output by them. add() appends to
 * both and drop_oldest() shifts both by the same count, so the runs stay valid positions in the
 * stream. shown() gathers runs from three searches, all in the output text's own positions;
 * merged() has to sort and join them before rendered() puts the masks in.
 */
#include "read_history.h"

#include "text_codec.h"

#include <algorithm>

namespace {

using Run = PasswordMasker::Run;

qsizetype hidden_chars(const QList<Run> &runs)
{
    qsizetype count = 0;
    for (const Run &run : runs)
        count += run.length;
    return count;
}

// Runs that overlap or touch become one, so each masked stretch shows a single "****".
QList<Run> merged(QList<Run> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.start < b.start; });
    QList<Run> out;
    for (const Run &run : std::as_const(runs)) {
        if (!out.isEmpty() && run.start <= out.last().start + out.last().length) {
            Run &last = out.last();
            last.length = std::max(last.start + last.length, run.start + run.length) - last.start;
        } else {
            out.append(run);
        }
    }
    return out;
}

// Needs sorted runs that don't overlap, as merged() leaves them, since `at` only moves forward. An
// empty run still puts in a mask, so an empty value shows as hidden too.
QString rendered(const QString &text, const QList<Run> &runs)
{
    QString out;
    qsizetype at = 0;
    for (const Run &run : runs) {
        out += QStringView(text).mid(at, run.start - at);
        out += text_codec::PASSWORD_MASK;
        at = run.start + run.length;
    }
    out += QStringView(text).mid(at);
    return out;
}

} // namespace

void ReadHistory::add(const QString &text, const QList<Run> &runs)
{
    const qsizetype base = stream_.size();
    stream_ += text;
    // After 100 characters, a run {3, 5} is stored as {103, 5}. Appending in stream order keeps
    // runs_ sorted for the binary search in runs_within().
    for (const Run &run : runs)
        runs_.append({base + run.start, run.length});
    if (stream_.size() > MAX_CHARS)
        drop_oldest(stream_.size() - MAX_CHARS);
}

void ReadHistory::drop_oldest(qsizetype count)
{
    stream_.remove(0, count);
    QList<Run> kept;
    for (const Run &run : std::as_const(runs_)) {
        // With `count` 10, a run {8, 5} ends at 3 and is cut to {0, 3}, while {4, 6} ends at 0 and
        // goes.
        const qsizetype end = run.start + run.length - count;
        if (end < 0 || (run.length > 0 && end == 0))
            continue;
        const qsizetype start = std::max<qsizetype>(0, run.start - count);
        kept.append({start, end - start});
    }
    runs_ = kept;
}

QList<Run> ReadHistory::runs_within(qsizetype from, qsizetype length) const
{
    QList<Run> out;
    const qsizetype to = from + length;
    // The first run that does not end before `from`.
    auto it = std::lower_bound(runs_.cbegin(), runs_.cend(), from,
                               [](const Run &run, qsizetype at) { return run.start + run.length <= at; });
    for (; it != runs_.cend() && it->start < to; ++it) {
        if (it->length == 0) {
            // An empty value between two characters of the text.
            if (it->start > from)
                out.append({it->start - from, 0});
            continue;
        }
        // Clipped to the window: for `from` 10 and `length` 5, a run {8, 4} becomes {0, 2}.
        const qsizetype start = std::max(it->start, from);
        const qsizetype end = std::min(it->start + it->length, to);
        if (end > start)
            out.append({start - from, end - start});
    }
    return out;
}

QString ReadHistory::shown(const QString &text) const
{
    if (text.isEmpty())
        return text;

    QList<Run> runs;
    // Where it was read: of several places, the one that hides most; the newest of equals.
    qsizetype best_hidden = -1;
    qsizetype best_count = -1;
    // The search has to stop at 0: lastIndexOf() takes -1 as the last character and would start
    // over.
    for (qsizetype at = stream_.lastIndexOf(text); at >= 0; at = at > 0 ? stream_.lastIndexOf(text, at - 1) : -1) {
        QList<Run> found = runs_within(at, text.size());
        const qsizetype hidden = hidden_chars(found);
        // Empty runs hide no characters, so the number of runs breaks the tie.
        if (hidden > best_hidden || (hidden == best_hidden && found.size() > best_count)) {
            best_hidden = hidden;
            best_count = found.size();
            runs = std::move(found);
        }
    }

    // A long hidden run anywhere in the text, however the text came together.
    QStringList loose;
    for (const Run &run : runs_) {
        if (run.length >= MIN_LOOSE_RUN)
            loose.append(stream_.mid(run.start, run.length));
    }
    loose.removeDuplicates();
    for (const QString &piece : std::as_const(loose)) {
        // Steps by one to find overlapping places too; merged() joins them.
        for (qsizetype at = text.indexOf(piece); at >= 0; at = text.indexOf(piece, at + 1))
            runs.append({at, piece.size()});
    }

    // And the text's own rule, for a password it holds by itself.
    PasswordMasker own;
    QList<Run> own_runs;
    own.mask(text, &own_runs);
    runs += own_runs;

    return rendered(text, merged(runs));
}
