// Text rules of the configuration protocol: the query answer rule, the trace's password mask (of
// one text and of a stream of texts), what an output shows of a text read from that stream, and the
// check that a value fits in one frame.
#include "device_text.h"
#include "fuzz_check.h"
#include "password_masker.h"
#include "read_history.h"
#include "text_codec.h"

#include <QRegularExpression>
#include <cstdint>

namespace {

const QString QUERY_KEYS[] = {QStringLiteral("mode"), QStringLiteral("ip"), QStringLiteral("version"),
                              QStringLiteral("device")};
const QString PASS_PREFIX = QStringLiteral("mqtt_pass=");
const QString MASK = QStringLiteral("****");
constexpr ushort CUT_EVERY = 5;

void check_query(const QString &key, const QString &answer)
{
    const QString prefix = key + QLatin1Char('=');
    const QString value = text_codec::query_value(key, answer);
    QString expected;
    // The value ends at the first ";"; an answer without one keeps its whole value.
    if (answer.startsWith(prefix))
        expected = answer.mid(prefix.size()).section(QLatin1Char(';'), 0, 0);
    FUZZ_CHECK(
        value == expected,
        QStringLiteral("key %1 answer %2 gave %3").arg(fuzz_show(key), fuzz_show(answer.left(200)), fuzz_show(value)));
    // The device's own form of the answer gives back any value that can be framed unchanged.
    if (answer.contains(QLatin1Char(';')))
        return;
    const QString framed = text_codec::query_value(key, prefix + answer + QLatin1Char(';'));
    FUZZ_CHECK(
        framed == answer,
        QStringLiteral("key %1 value %2 gave %3").arg(fuzz_show(key), fuzz_show(answer.left(200)), fuzz_show(framed)));
}

void check_mask(const QString &text)
{
    const QString masked = text_codec::mask_password(text);
    if (!text.contains(PASS_PREFIX)) {
        FUZZ_CHECK(masked == text, fuzz_show(text.left(200)));
        return;
    }
    // Every password value is "****", up to a ";" or the end; the text between stays as it was.
    QString outside_in, outside_out;
    for (qsizetype from = 0;;) {
        const qsizetype at = masked.indexOf(PASS_PREFIX, from);
        if (at < 0) {
            outside_out += masked.mid(from);
            break;
        }
        const qsizetype value_at = at + PASS_PREFIX.size();
        FUZZ_CHECK(
            masked.mid(value_at, MASK.size()) == MASK
                && (value_at + MASK.size() == masked.size() || masked.at(value_at + MASK.size()) == QLatin1Char(';')),
            QStringLiteral("%1 masked as %2").arg(fuzz_show(text.left(200)), fuzz_show(masked.left(200))));
        outside_out += masked.mid(from, value_at - from);
        from = value_at + MASK.size();
    }
    for (qsizetype from = 0;;) {
        const qsizetype at = text.indexOf(PASS_PREFIX, from);
        if (at < 0) {
            outside_in += text.mid(from);
            break;
        }
        const qsizetype value_at = at + PASS_PREFIX.size();
        outside_in += text.mid(from, value_at - from);
        const qsizetype end = text.indexOf(QLatin1Char(';'), value_at);
        from = end < 0 ? text.size() : end;
    }
    FUZZ_CHECK(outside_in == outside_out,
               QStringLiteral("%1 masked as %2").arg(fuzz_show(text.left(200)), fuzz_show(masked.left(200))));
    FUZZ_CHECK(text_codec::mask_password(masked) == masked, fuzz_show(masked.left(200)));
}

// The same text cut into pieces and masked as a stream: joined, the pieces must show what the
// whole text masked at once shows, but for the several "****" of a value cut across pieces.
void check_stream(const QString &text)
{
    // Asterisks of its own would blur where the masks are.
    QString plain = text;
    plain.replace(QLatin1Char('*'), QLatin1Char('-'));
    PasswordMasker masker;
    ReadHistory history;
    // A password the client knows, taken from the input: no whole occurrence of it may show.
    const QString form = plain.mid(plain.size() / 3, ReadHistory::MIN_FORM + plain.size() % 5);
    history.know(form);
    QList<DeviceText> reads;
    QList<QList<PasswordMasker::Run>> hidden;
    QString joined;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= plain.size(); ++i) {
        // The input decides the cuts: after every character whose code is a multiple of CUT_EVERY.
        if (i == plain.size() || plain.at(i).unicode() % CUT_EVERY == 0) {
            const QString piece = plain.mid(from, i + 1 - from);
            QList<PasswordMasker::Run> runs;
            joined += masker.mask(piece, &runs);
            reads.append(history.add(piece, runs));
            hidden.append(runs);
            from = i + 1;
        }
    }
    // Every run the masker hid shows as "****" in an output of it, wherever it was read, and so
    // does its first character alone; the reads joined are the text, and show no whole
    // occurrence of the known password.
    DeviceText all;
    for (qsizetype r = 0; r < reads.size(); ++r) {
        const DeviceText &read = reads.at(r);
        all += read;
        for (const PasswordMasker::Run &run : std::as_const(hidden.at(r))) {
            if (run.length == 0)
                continue;
            const QString shown = history.shown(read.mid(run.start, run.length));
            FUZZ_CHECK(shown == MASK, QStringLiteral("%1 of %2 shown as %3")
                                          .arg(fuzz_show(read.text().mid(run.start, run.length).left(200)),
                                               fuzz_show(read.text().left(200)), fuzz_show(shown.left(200))));
            const DeviceText head = read.mid(run.start, 1);
            FUZZ_CHECK(history.shown(head) == MASK, fuzz_show(read.text().left(200)));
        }
    }
    FUZZ_CHECK(all.text() == plain, fuzz_show(plain.left(200)));
    if (form.size() >= ReadHistory::MIN_FORM) {
        const QString shown = history.shown(all);
        FUZZ_CHECK(!shown.contains(form),
                   QStringLiteral("%1 shown as %2").arg(fuzz_show(plain.left(200)), fuzz_show(shown.left(200))));
    }
    static const QRegularExpression masks(QStringLiteral("\\*{4,}"));
    joined.replace(masks, MASK);
    const QString whole = text_codec::mask_password(plain);
    FUZZ_CHECK(joined == whole,
               QStringLiteral("%1 streamed as %2, whole as %3")
                   .arg(fuzz_show(plain.left(200)), fuzz_show(joined.left(200)), fuzz_show(whole.left(200))));
}

} // namespace

// Input: a key, a zero byte and the answer; or, without a zero byte, a first byte that picks one
// of the queried keys and the answer after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = fuzz_bytes(data, size);
    const qsizetype zero = input.indexOf('\0');
    QString key, answer;
    if (zero >= 0) {
        key = QString::fromUtf8(input.left(zero));
        answer = QString::fromUtf8(input.mid(zero + 1));
    } else {
        key = QUERY_KEYS[data[0] % std::size(QUERY_KEYS)];
        answer = QString::fromUtf8(input.mid(1));
    }
    check_query(key, answer);
    check_mask(answer);
    check_stream(answer);

    const bool frameable = !answer.contains(QLatin1Char(';')) && !answer.contains(QLatin1Char('\r'))
                           && !answer.contains(QLatin1Char('\n'));
    FUZZ_CHECK(text_codec::is_frameable(answer) == frameable, fuzz_show(answer.left(200)));
    return 0;
}
