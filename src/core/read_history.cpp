#include "read_history.h"

#include "text_codec.h"

#include <algorithm>

namespace {

using Run = PasswordMasker::Run;

// More forms than any device has passwords: a device that sends value after value cannot make
// the search of every read grow without end, nor push out the password learned first.
constexpr qsizetype MAX_FORMS = 64;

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

DeviceText ReadHistory::add(const QString &text, const QList<Run> &masker_runs)
{
    const qint64 at = end();
    stream_ += text;
    finished_ = false;
    // The forms known before this text; one it teaches is searched for over the whole stream.
    for (Form &form : forms_)
        search(form, at);
    // A value left open at the end of the last text goes on in this one (its run starts at 0) or
    // was closed by this one's first character, a ";".
    if (open_value_ >= 0 && !text.isEmpty() && (masker_runs.isEmpty() || masker_runs.first().start != 0)) {
        learn_value(open_value_, at);
        open_value_ = -1;
    }
    for (const Run &run : masker_runs) {
        const qint64 start = at + run.start;
        const qint64 run_end = start + run.length;
        if (run.length > 0)
            hide(start, run_end);
        const qint64 value_start = run.start == 0 && open_value_ >= 0 ? open_value_ : start;
        // A run closes at its ";"; one that reaches the end of the text goes on in the next.
        if (run_end < end()) {
            learn_value(value_start, run_end);
            open_value_ = -1;
        } else {
            open_value_ = value_start;
        }
    }

    if (stream_.size() > MAX_CHARS) {
        const qsizetype drop = stream_.size() - MAX_CHARS;
        stream_.remove(0, drop);
        base_ += drop;
        // What a text made from places this old shows is of no concern any more.
        const auto kept = std::find_if(hidden_.begin(), hidden_.end(),
                                       [this](const Interval &interval) { return interval.end > base_ - MAX_CHARS; });
        hidden_.erase(hidden_.begin(), kept);
    }
    return DeviceText::read(text, at);
}

void ReadHistory::know(const QString &form)
{
    if (form.size() < MIN_FORM || form.size() > MAX_FORM || forms_.size() >= MAX_FORMS)
        return;
    if (std::any_of(forms_.cbegin(), forms_.cend(), [&form](const Form &known) { return known.text == form; }))
        return;
    Form added{form, QList<qsizetype>(form.size(), 0), 0};
    for (qsizetype i = 1, length = 0; i < form.size(); ++i) {
        while (length > 0 && form.at(i) != form.at(length))
            length = added.fallback.at(length - 1);
        if (form.at(i) == form.at(length))
            ++length;
        added.fallback[i] = length;
    }
    search(added, base_);
    forms_.append(added);
}

void ReadHistory::learn_value(qint64 start, qint64 end)
{
    // Its beginning already dropped: not whole any more.
    if (start < base_)
        return;
    const QString value = stream_.mid(start - base_, end - start);
    // An empty value or the device's mask of asterisks is no password.
    const QString decoded = text_codec::decode_password(value);
    if (decoded.isEmpty())
        return;
    know(value);
    know(decoded);
}

void ReadHistory::search(Form &form, qint64 from)
{
    const QString &text = form.text;
    for (qsizetype i = from - base_; i < stream_.size(); ++i) {
        const QChar c = stream_.at(i);
        while (form.matched > 0 && c != text.at(form.matched))
            form.matched = form.fallback.at(form.matched - 1);
        if (c == text.at(form.matched))
            ++form.matched;
        if (form.matched == text.size()) {
            hide(base_ + i + 1 - text.size(), base_ + i + 1);
            form.matched = form.fallback.last();
        }
    }
}

void ReadHistory::hide(qint64 start, qint64 end)
{
    // The first interval that does not end before `start`; those from there on that begin by
    // `end` are merged into the new one.
    auto first = std::lower_bound(hidden_.begin(), hidden_.end(), start,
                                  [](const Interval &interval, qint64 at) { return interval.end < at; });
    auto last = first;
    Interval joined{start, end};
    for (; last != hidden_.end() && last->start <= end; ++last) {
        joined.start = std::min(joined.start, last->start);
        joined.end = std::max(joined.end, last->end);
    }
    first = hidden_.erase(first, last);
    hidden_.insert(first, joined);
}

QList<Run> ReadHistory::hidden_runs(const DeviceText &text) const
{
    // The longest piece at the stream's end that begins a known form: its rest may come next.
    qsizetype pending = 0;
    for (const Form &form : forms_) {
        if (!finished_)
            pending = std::max(pending, form.matched);
    }

    QList<Run> runs;
    for (const DeviceText::Span &span : text.spans()) {
        if (span.origin == DeviceText::SECRET) {
            runs.append({span.at, span.length});
            continue;
        }
        if (span.origin < 0)
            continue;
        const qint64 start = span.origin;
        const qint64 stop = start + span.length;
        auto it = std::lower_bound(hidden_.cbegin(), hidden_.cend(), start,
                                   [](const Interval &interval, qint64 at) { return interval.end <= at; });
        for (; it != hidden_.cend() && it->start < stop; ++it) {
            const qint64 from = std::max(it->start, start);
            const qint64 to = std::min(it->end, stop);
            runs.append({span.at + (from - start), to - from});
        }
        if (pending > 0 && stop == end()) {
            const qint64 from = std::max(end() - pending, start);
            if (from < stop)
                runs.append({span.at + (from - start), stop - from});
        }
    }
    return runs;
}

QString ReadHistory::shown_apart(const QString &text, const QStringList &passwords)
{
    ReadHistory history;
    for (const QString &password : passwords) {
        // A password too short to be looked for inside other texts is still the password when it
        // is the whole text.
        if (!password.isEmpty() && text == password)
            return text_codec::PASSWORD_MASK;
        history.know(password);
        history.know(QString::fromLatin1(password.toUtf8().toBase64()));
    }
    const DeviceText read = history.add(text, {});
    history.finish();
    return history.shown(read);
}

QString ReadHistory::shown(const DeviceText &text) const
{
    QList<Run> runs = hidden_runs(text);
    // And the text's own rule, for a password it holds by itself.
    PasswordMasker own;
    own.mask(text.text(), &runs);
    return rendered(text.text(), merged(runs));
}

QString ReadHistory::traced(const DeviceText &read, const QList<Run> &masker_runs) const
{
    return rendered(read.text(), merged(hidden_runs(read) + masker_runs));
}
