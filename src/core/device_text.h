#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QtGlobal>

// A text and where each of its characters came from: a place in a client's stream of reads, the
// program's own words, or the password itself. An output built from pieces of what was read (a
// value parsed out of the dump, a version out of a query's answer) keeps, character by
// character, the place it was read at; the client that read it decides when the text is shown
// which of those places were part of the password. So masking follows where a character came
// from, never what it spells.
class DeviceText
{
public:
    // Origins that are no place in the stream.
    // The program's own text: masked only by a "mqtt_pass=" it holds itself.
    static constexpr qint64 OWN = -1;
    // The password itself, decoded out of the dump: always masked.
    static constexpr qint64 SECRET = -2;

    // Consecutive characters of the text that came from consecutive places of the stream, or
    // all from OWN or SECRET.
    struct Span
    {
        qsizetype at = 0;
        qsizetype length = 0;
        qint64 origin = OWN;
        bool operator==(const Span &other) const
        {
            return at == other.at && length == other.length && origin == other.origin;
        }
    };

    DeviceText() = default;
    // The program's own text.
    explicit DeviceText(const QString &own);
    // A text as read, its first character at `stream_at` of the stream.
    static DeviceText read(const QString &text, qint64 stream_at);
    static DeviceText secret(const QString &text);

    const QString &text() const { return text_; }
    qsizetype size() const { return text_.size(); }
    bool isEmpty() const { return text_.isEmpty(); }
    // In order, covering the whole text, none empty.
    const QList<Span> &spans() const { return spans_; }

    // As QString's own, keeping each character's origin.
    DeviceText mid(qsizetype position, qsizetype length = -1) const;
    DeviceText left(qsizetype length) const { return mid(0, length); }
    DeviceText trimmed() const;
    QList<DeviceText> split(QChar separator) const;
    DeviceText &operator+=(const DeviceText &other);
    friend DeviceText operator+(DeviceText first, const DeviceText &second) { return first += second; }
    bool operator==(const DeviceText &other) const { return text_ == other.text_ && spans_ == other.spans_; }

private:
    DeviceText(const QString &text, qint64 origin);
    void append_span(const Span &span);

    QString text_;
    QList<Span> spans_;
};
