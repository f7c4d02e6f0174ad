#include "text_codec.h"

#include "password_masker.h"

#include <QStringList>

namespace text_codec {

namespace {

using device_vocabulary::DUMP_END;
using device_vocabulary::KEY_VALUE;
constexpr QChar ITEM_END = device_vocabulary::FRAME_END;

// Length of the well-formed UTF-8 sequence starting at bytes[i], or 0 when it is not one; then
// *bad_prefix is the length of its maximal invalid prefix. Follows the table of well-formed byte
// sequences: no overlongs, no surrogates, nothing above U+10FFFF.
int utf8_sequence_length(const QByteArray &bytes, qsizetype i, int *bad_prefix)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    *bad_prefix = 1;
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= bytes.size())
            return 0;
        const unsigned char next = byte(i + k);
        const bool fits = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!fits)
            return 0;
        *bad_prefix = k + 1;
    }
    return length;
}

// QString::fromUtf8 puts U+FFFD in place of invalid sequences, which would leave visible junk in
// answers and break exact comparisons such as "ok;"; so the sequences are checked here. A dropped
// sequence is its maximal invalid prefix; decoding resumes after it.
QString decode_utf8(const QByteArray &bytes, bool *all_valid)
{
    QByteArray clean;
    clean.reserve(bytes.size());
    bool valid = true;
    qsizetype i = 0;
    while (i < bytes.size()) {
        int bad_prefix = 1;
        const int length = utf8_sequence_length(bytes, i, &bad_prefix);
        if (length > 0) {
            clean.append(bytes.constData() + i, length);
            i += length;
        } else {
            valid = false;
            // The byte that broke the sequence may start the next one, so only the prefix goes.
            i += bad_prefix;
        }
    }
    *all_valid = valid;
    return QString::fromUtf8(clean);
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

QString decode_utf8_lenient(const QByteArray &bytes)
{
    bool valid = false;
    return decode_utf8(bytes, &valid);
}

std::optional<QString> decode_utf8_strict(const QByteArray &bytes)
{
    bool valid = false;
    QString text = decode_utf8(bytes, &valid);
    if (!valid)
        return std::nullopt;
    return text;
}

QString decode_answer(const QByteArray &bytes)
{
    return decode_utf8_lenient(bytes).trimmed();
}

// Own decoder: the dump's rule (skip what is outside the alphabet and a stray "=", stop at the
// padding that closes a group, fail on a group cut short) is none of QByteArray::fromBase64's modes.
std::optional<QByteArray> decode_base64_lenient(const QString &value)
{
    constexpr int GROUP = 4;
    constexpr int BITS_PER_CHAR = 6;
    constexpr int BITS_PER_BYTE = 8;

    QByteArray out;
    int group_pos = 0; // data characters in the current group
    int pads = 0;      // "=" seen since the last data character
    quint32 bits = 0;
    int bit_count = 0;
    // Non-ASCII anywhere fails, even after the padding that ends decoding.
    for (const QChar ch : value) {
        if (ch.unicode() > 0x7F)
            return std::nullopt;
    }
    for (const QChar ch : value) {
        const char c = static_cast<char>(ch.unicode());
        if (c == '=') {
            // Padding counts only where it can close a group; elsewhere it is noise.
            if (group_pos >= 2 && group_pos + ++pads >= GROUP)
                return out;
            continue;
        }
        const int v = base64_value(c);
        if (v < 0)
            continue;
        pads = 0;
        bits = (bits << BITS_PER_CHAR) | static_cast<quint32>(v);
        bit_count += BITS_PER_CHAR;
        if (bit_count >= BITS_PER_BYTE) {
            bit_count -= BITS_PER_BYTE;
            out.append(static_cast<char>((bits >> bit_count) & 0xFF));
        }
        group_pos = (group_pos + 1) % GROUP;
    }
    if (group_pos != 0)
        return std::nullopt;
    return out;
}

QString decode_password(const QString &value)
{
    const std::optional<QByteArray> bytes = decode_base64_lenient(value);
    if (!bytes)
        return value;
    return decode_utf8_strict(*bytes).value_or(value);
}

QString mask_password(const QString &text)
{
    // A fresh masker over one text is exactly the per-text rule.
    PasswordMasker masker;
    return masker.mask(text);
}

QString query_value(const QString &key, const QString &answer)
{
    return query_value(key, DeviceText(answer)).text();
}

DeviceText query_value(const QString &key, const DeviceText &answer)
{
    const QString prefix = key + KEY_VALUE;
    if (!answer.text().startsWith(prefix))
        return {};
    // A value never holds ";": whatever follows the first one (a late dump's other items, say) is
    // not part of it. An answer cut short before its ";" keeps its whole value.
    const qsizetype end = answer.text().indexOf(ITEM_END, prefix.size());
    return end < 0 ? answer.mid(prefix.size()) : answer.mid(prefix.size(), end - prefix.size());
}

ConfigMap parse_config_dump(const QString &text, DumpKeys keys)
{
    return values_of(parse_dump_items(DeviceText(text), keys));
}

DumpItems parse_dump_items(const DeviceText &text, DumpKeys keys)
{
    const bool trim = keys == DumpKeys::Trimmed;
    DumpItems config;
    QList<DeviceText> items = text.split(ITEM_END);
    // What follows the last ";" is an item not closed: the dump's fixed wait may have cut it, so
    // its value cannot be trusted. Where it is "config_end", dropping it ends the parse the same.
    items.removeLast();
    for (const DeviceText &item : std::as_const(items)) {
        const qsizetype equals = item.text().indexOf(KEY_VALUE);
        if (equals >= 0) {
            const DeviceText key = trim ? item.left(equals).trimmed() : item.left(equals);
            DeviceText value = item.mid(equals + 1);
            if (key.text() == PASSWORD_KEY && !value.isEmpty())
                value = DeviceText::secret(decode_password(value.text()));
            config.insert(key.text(), {key, value});
        } else if ((trim ? item.text().trimmed() : item.text()) == DUMP_END) {
            break;
        }
    }
    return config;
}

ConfigMap values_of(const DumpItems &items)
{
    ConfigMap values;
    for (auto it = items.begin(); it != items.end(); ++it)
        values.insert(it.key(), it->value.text());
    return values;
}

bool is_frameable(const QString &value)
{
    return !value.contains(ITEM_END) && !value.contains(QLatin1Char('\r'))
           && !value.contains(device_vocabulary::LINE_END);
}

} // namespace text_codec
