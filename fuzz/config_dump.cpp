// The configuration dump: item splitting, the later-duplicate rule, the end mark, and the lenient
// Base64 and strict UTF-8 decoding of the password.
#include "fuzz_check.h"
#include "text_codec.h"

#include <QStringList>
#include <cstdint>

namespace {

const QString PASS_KEY = QStringLiteral("mqtt_pass");
const QString END_ITEM = QStringLiteral("config_end");
// Characters outside the Base64 alphabet that the lenient decoder must skip.
const QByteArray SKIPPED = QByteArrayLiteral(" \t\r\n*.-_:;!@#%&()[]{}<>?,~|\"'\\\x01\x7f");

// Well-formed UTF-8 in the Unicode sense: no overlong forms, no surrogates, nothing past U+10FFFF.
bool strict_utf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uchar b = p[i];
        int extra = 0;
        uchar lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0)
                lo = 0xA0;
            if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0)
                lo = 0x90;
            if (b == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const uchar c = p[i + k];
            const uchar min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
            if (c < min || c > max)
                return false;
        }
        i += 1 + extra;
    }
    return true;
}

void check_parse(const QString &text)
{
    const ConfigMap map = text_codec::parse_config_dump(text);

    // What the dump must give, item by item: first "=" splits, "config_end" stops, later wins, and
    // what follows the last ";" (an item the dump's wait may have cut) does not count.
    ConfigMap expected;
    QStringList items = text.split(QLatin1Char(';'));
    items.removeLast();
    for (const QString &item : std::as_const(items)) {
        if (item == END_ITEM)
            break;
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = item.left(eq);
        QString value = item.mid(eq + 1);
        if (key == PASS_KEY && !value.isEmpty())
            value = text_codec::decode_password(value);
        expected.insert(key, value);
    }
    FUZZ_CHECK(map == expected, QStringLiteral("%1 keys, %2 expected for %3")
                                    .arg(map.size())
                                    .arg(expected.size())
                                    .arg(fuzz_show(text.left(200))));
}

void check_password(const QString &value)
{
    const auto bytes = text_codec::decode_base64_lenient(value);
    const QString password = text_codec::decode_password(value);

    for (const QChar c : value) {
        if (c.unicode() > 0x7F) {
            FUZZ_CHECK(!bytes, QStringLiteral("non-ASCII value decoded: %1").arg(fuzz_show(value)));
            break;
        }
    }
    if (bytes && strict_utf8(*bytes))
        FUZZ_CHECK(password.toUtf8() == *bytes, fuzz_show(value));
    else
        FUZZ_CHECK(password == value, QStringLiteral("%1 gave %2").arg(fuzz_show(value), fuzz_show(password)));
}

void check_round_trip(const QByteArray &raw, const uint8_t *noise, size_t noise_size)
{
    const QByteArray encoded = raw.toBase64();
    const auto plain = text_codec::decode_base64_lenient(QString::fromLatin1(encoded));
    FUZZ_CHECK(plain && *plain == raw, QString::fromLatin1(encoded.left(80)));

    // Noise between the characters is skipped; what follows the closing padding is not read.
    QByteArray noisy;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (noise_size > 0 && noise[i % noise_size] & 1)
            noisy.append(SKIPPED.at(noise[i % noise_size] % SKIPPED.size()));
        noisy.append(encoded.at(i));
    }
    if (encoded.endsWith('='))
        noisy.append("QUJD");
    const auto from_noisy = text_codec::decode_base64_lenient(QString::fromLatin1(noisy));
    FUZZ_CHECK(from_noisy && *from_noisy == raw, QString::fromLatin1(noisy.left(80)));

    // A last group cut short without its padding makes the decoding fail.
    if (raw.size() % 3 != 0) {
        const QByteArray bare = raw.toBase64(QByteArray::OmitTrailingEquals);
        FUZZ_CHECK(!text_codec::decode_base64_lenient(QString::fromLatin1(bare)), QString::fromLatin1(bare.left(80)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz_bytes(data, size);
    const QString text = QString::fromUtf8(input);

    check_parse(text);
    check_password(text);
    check_password(QString::fromLatin1(input));
    // The input as the password of a dump, the way the device sends it.
    check_parse(QStringLiteral("mode=MQTT;mqtt_pass=") + QString::fromLatin1(input.toBase64())
                + QStringLiteral(";config_end;"));

    const qsizetype half = input.size() / 2;
    check_round_trip(input.left(half), data + half, size - size_t(half));
    return 0;
}
