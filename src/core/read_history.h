#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "device_text.h"
#include "password_masker.h"

// The texts a client read, as one stream, and which of its places were part of the password:
// the runs the trace's masker hid (the value after "mqtt_pass="), and every whole occurrence of a
// form of the password once it is known (its Base64 as a dump carries it, the decoded password,
// one the client sent), also one split across two texts. A text an output shows is masked where
// its characters were read at such a place (DeviceText), never where its letters only match.
class ReadHistory
{
public:
    // Characters of the stream kept for finding a password learned later in what was read
    // before: a few whole answers (a text answer is at most 64 KiB).
    static constexpr qsizetype MAX_CHARS = 128 * 1024;
    // The shortest form of the password looked for elsewhere in the stream: a shorter one would
    // hide ordinary values ("on", "off", a digit) that happen to spell it.
    static constexpr qsizetype MIN_FORM = 4;
    // The longest: far beyond any password, so a device cannot make every read cost much by
    // sending huge values. A longer value is still masked where it follows its "mqtt_pass=".
    static constexpr qsizetype MAX_FORM = 1024;

    using Run = PasswordMasker::Run;

    // Appends a text as read, with the runs the stream masker hid in it (positions in `text`);
    // returns it with its places in the stream. A password value the masker has seen closed
    // becomes a known form, in Base64 and decoded.
    DeviceText add(const QString &text, const QList<Run> &masker_runs);
    // A form of the password the client knows otherwise (one it sent): every whole occurrence,
    // already read or still to come, is hidden. Forms shorter than MIN_FORM or longer than
    // MAX_FORM are not looked for.
    void know(const QString &form);
    // Nothing more will be read (a whole file, say): a piece at the end that begins a known form
    // is shown as it is. The next add() opens the stream again.
    void finish() { finished_ = true; }

    // The text as an output may show it, each hidden run as "****": the places that were part
    // of the password, the password itself, a "mqtt_pass=" of its own, and a piece at the very
    // end of the stream that begins a known form (the rest may still come: shown again after the
    // next read, it is shown as that read decides).
    QString shown(const DeviceText &text) const;
    // A text that was never read from a device (a file's, or one of the settings a restore would
    // send) as an output may show it: every whole occurrence of one of these passwords, as text or
    // as Base64, is "****", as in a device text read once the password is known.
    static QString shown_apart(const QString &text, const QStringList &passwords);
    // A text just read, as the trace shows it: as shown(), with the masker's own runs (an empty
    // value's "****" too) in place of the text's own rule.
    QString traced(const DeviceText &read, const QList<Run> &masker_runs) const;

private:
    // Absolute places [start, end) of the stream.
    struct Interval
    {
        qint64 start = 0;
        qint64 end = 0;
    };

    // A form looked for, with the state of its search at the stream's end (Knuth-Morris-Pratt):
    // how many of its first characters the stream ends with.
    struct Form
    {
        QString text;
        // For each length of a prefix matched, the longest proper prefix that is also its suffix.
        QList<qsizetype> fallback;
        qsizetype matched = 0;
    };

    qint64 end() const { return base_ + stream_.size(); }
    void hide(qint64 start, qint64 end);
    // Moves the form's search on over the stream from `from` to its end, hiding each whole
    // occurrence it finds.
    void search(Form &form, qint64 from);
    void learn_value(qint64 start, qint64 end);
    // The runs of `text` to hide, in its own positions.
    QList<Run> hidden_runs(const DeviceText &text) const;

    QString stream_;
    // The place of stream_'s first character: what was dropped before it.
    qint64 base_ = 0;
    // Sorted, apart from each other.
    QList<Interval> hidden_;
    QList<Form> forms_;
    // Where the value of a "mqtt_pass=" still open at the stream's end began, or -1.
    qint64 open_value_ = -1;
    bool finished_ = false;
};
