/*
 * Cuts and joins texts while keeping the span list in step with the characters. Every cut goes
 * through mid(), which clips the spans and shifts their origins; trimmed() and split() only work
 * out ranges for it. Joining goes through append_span(), which merges neighbours where it can.
 */
#include "device_text.h"

#include <algorithm>

DeviceText::DeviceText(const QString &own) : DeviceText(own, OWN) {}

DeviceText::DeviceText(const QString &text, qint64 origin) : text_(text)
{
    if (!text_.isEmpty())
        spans_.append({0, text_.size(), origin});
}

DeviceText DeviceText::read(const QString &text, qint64 stream_at)
{
    return DeviceText(text, stream_at);
}

DeviceText DeviceText::secret(const QString &text)
{
    return DeviceText(text, SECRET);
}

DeviceText DeviceText::mid(qsizetype position, qsizetype length) const
{
    const qsizetype from = std::clamp<qsizetype>(position, 0, text_.size());
    const qsizetype to = length < 0 ? text_.size() : std::clamp<qsizetype>(position + length, from, text_.size());
    DeviceText out;
    out.text_ = text_.mid(from, to - from);
    for (const Span &span : spans_) {
        const qsizetype start = std::max(span.at, from);
        const qsizetype end = std::min(span.at + span.length, to);
        if (end <= start)
            continue;
        // Only a place in the stream moves with the cut: a span at 4 with origin 100, cut from 6,
        // starts at origin 102. OWN and SECRET are markers and stay.
        const qint64 origin = span.origin >= 0 ? span.origin + (start - span.at) : span.origin;
        out.spans_.append({start - from, end - start, origin});
    }
    return out;
}

DeviceText DeviceText::trimmed() const
{
    qsizetype start = 0;
    qsizetype end = text_.size();
    while (start < end && text_.at(start).isSpace())
        ++start;
    while (end > start && text_.at(end - 1).isSpace())
        --end;
    return mid(start, end - start);
}

QList<DeviceText> DeviceText::split(QChar separator) const
{
    QList<DeviceText> pieces;
    qsizetype from = 0;
    // Empty pieces are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty
    // piece.
    for (qsizetype at = text_.indexOf(separator); at >= 0; at = text_.indexOf(separator, at + 1)) {
        pieces.append(mid(from, at - from));
        from = at + 1;
    }
    pieces.append(mid(from));
    return pieces;
}

DeviceText &DeviceText::operator+=(const DeviceText &other)
{
    const qsizetype base = text_.size();
    text_ += other.text_;
    for (const Span &span : other.spans_)
        append_span({base + span.at, span.length, span.origin});
    return *this;
}

void DeviceText::append_span(const Span &span)
{
    // Pieces that meet again as they were read become one span.
    if (!spans_.isEmpty()) {
        Span &last = spans_.last();
        // A span of length 3 at origin 10 is extended by origin 13, not by 14, since a gap would
        // shift every later place.
        const bool continues = last.origin >= 0 ? span.origin == last.origin + last.length : span.origin == last.origin;
        if (continues) {
            last.length += span.length;
            return;
        }
    }
    spans_.append(span);
}
