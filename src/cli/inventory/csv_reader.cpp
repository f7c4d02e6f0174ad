/*
 * Turns bytes into records of fields in two steps: a check of the UTF-8 line by line, then one
 * forward pass by Reader over the decoded text. Reader's methods share a position and a line
 * number, and each takes up where the last one stopped. The first error ends the pass; records
 * completed before it stay in the result, so ok() has to be checked before they are used.
 */
#include "csv_reader.h"

#include <QStringDecoder>

namespace csv_reader {

namespace {

constexpr QChar QUOTE = u'"';
constexpr QChar COMMA = u',';
constexpr QChar LF = u'\n';
constexpr QChar CR = u'\r';

// Decodes UTF-8 strictly; the line of the first byte that is not, or 0 when all are.
int bad_utf8_line(const QByteArray &bytes)
{
    // The byte of a line feed never occurs inside a longer UTF-8 sequence, so cutting there splits
    // no character. A new decoder for each line ties an error to that line.
    int line = 1;
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder.decode(bytes.mid(start, end - start));
        Q_UNUSED(decoded);
        if (decoder.hasError())
            return line;
        start = end + 1;
        ++line;
    }
    return 0;
}

class Reader
{
public:
    explicit Reader(const QString &text) : text_(text) {}

    Parsed run()
    {
        while (at_ < text_.size() && parsed_.ok()) {
            if (line_end_length() > 0) {
                // A line with nothing on it: no record.
                skip_line_end();
                continue;
            }
            read_record();
        }
        return parsed_;
    }

private:
    // 2 at CRLF, 1 at LF, 0 elsewhere.
    int line_end_length() const
    {
        if (at_ < text_.size() && text_[at_] == LF)
            return 1;
        // A carriage return alone is not a line end; read_plain() refuses it.
        if (at_ + 1 < text_.size() && text_[at_] == CR && text_[at_ + 1] == LF)
            return 2;
        return 0;
    }

    void skip_line_end()
    {
        at_ += line_end_length();
        ++line_;
    }

    void fail(const QString &error, int field)
    {
        parsed_.error = error;
        parsed_.error_line = line_;
        parsed_.error_field = field;
    }

    void read_record()
    {
        Record record;
        record.line = line_;
        while (parsed_.ok()) {
            Field field;
            field.line = line_;
            const int number = int(record.fields.size()) + 1;
            if (at_ < text_.size() && text_[at_] == QUOTE)
                read_quoted(field, number);
            else
                read_plain(field, number);
            if (!parsed_.ok())
                return;
            record.fields.append(field);
            // After a comma another field always follows, even at the end of the text: "a," gives
            // two fields, the second one empty.
            if (at_ < text_.size() && text_[at_] == COMMA) {
                ++at_;
                continue;
            }
            if (at_ < text_.size())
                skip_line_end();
            break;
        }
        // Not reached after an error, so a half-read record is never added.
        parsed_.records.append(record);
    }

    void read_plain(Field &field, int number)
    {
        const qsizetype start = at_;
        while (at_ < text_.size() && text_[at_] != COMMA && line_end_length() == 0) {
            if (text_[at_] == QUOTE)
                return fail(QStringLiteral("a quote inside a field that does not begin with one"), number);
            if (text_[at_] == CR)
                return fail(QStringLiteral("a carriage return without a line feed"), number);
            ++at_;
        }
        field.text = text_.mid(start, at_ - start);
    }

    void read_quoted(Field &field, int number)
    {
        // Remembered so that an unclosed quote is reported where it opens and not at the end of
        // the text, where it is noticed.
        const int opened = line_;
        ++at_;
        while (true) {
            if (at_ >= text_.size()) {
                line_ = opened;
                return fail(QStringLiteral("a quote that is never closed"), number);
            }
            const QChar c = text_[at_];
            if (c == QUOTE) {
                // Two quotes in a row stand for one: "a""b" gives a"b. A single one ends the
                // field.
                if (at_ + 1 < text_.size() && text_[at_ + 1] == QUOTE) {
                    field.text += QUOTE;
                    at_ += 2;
                    continue;
                }
                ++at_;
                break;
            }
            // Line breaks inside quotes still count, which keeps the line numbers right for what
            // follows.
            if (c == LF)
                ++line_;
            field.text += c;
            ++at_;
        }
        if (at_ < text_.size() && text_[at_] != COMMA && line_end_length() == 0)
            fail(QStringLiteral("something after a closing quote"), number);
    }

    // Only a reference: the text has to outlive the Reader, as it does in parse().
    const QString &text_;
    qsizetype at_ = 0;
    int line_ = 1;
    Parsed parsed_;
};

} // namespace

Parsed parse(const QByteArray &bytes)
{
    if (const int line = bad_utf8_line(bytes)) {
        Parsed parsed;
        parsed.error = QStringLiteral("not UTF-8 text");
        parsed.error_line = line;
        return parsed;
    }
    // A byte order mark is dropped by the decoder.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return Reader(text).run();
}

} // namespace csv_reader
