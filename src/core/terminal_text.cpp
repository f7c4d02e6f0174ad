/*
 * Escapes text one code point at a time, joining surrogate pairs first so that characters beyond
 * the BMP are classified whole. Backslash, CR and LF get their short forms before the general
 * control test can claim the line breaks; whatever passes every test is copied unchanged.
 */
#include "terminal_text.h"

namespace terminal_text {

namespace {

constexpr char32_t FIRST_PRINTABLE = 0x20;
constexpr char32_t DEL = 0x7F;
constexpr char32_t LAST_C1 = 0x9F;
constexpr char32_t LAST_BMP = 0xFFFF;
constexpr int HEX = 16;
constexpr int BYTE_DIGITS = 2;
constexpr int BMP_DIGITS = 4;
constexpr int WIDE_DIGITS = 8;

// Letters by their class that show as nothing at all: the Hangul fillers.
constexpr char32_t INVISIBLE_LETTERS[] = {0x115F, 0x1160, 0x3164, 0xFFA0};

bool is_control(char32_t c)
{
    // DEL directly precedes the C1 block, so one range covers both.
    return c < FIRST_PRINTABLE || (c >= DEL && c <= LAST_C1);
}

bool is_invisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Format:        // bidirectional controls, zero-width characters, BOM, tags
    case QChar::Separator_Line:      // U+2028
    case QChar::Separator_Paragraph: // U+2029
    case QChar::Other_Surrogate:     // half of a pair, alone
        return true;
    default:
        break;
    }
    for (const char32_t letter : INVISIBLE_LETTERS) {
        if (c == letter)
            return true;
    }
    return false;
}

QString hex(char32_t c, int digits)
{
    // Pads but never truncates: 0x7 with two digits gives "07". The fixed width keeps a digit that
    // follows in the text from reading as part of the escape.
    return QString::number(c, HEX).toUpper().rightJustified(digits, u'0');
}

} // namespace

QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        // The bound check stops a high surrogate at the very end from reading past the text.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c != u'\t' && is_control(c))
            out += QStringLiteral("\\x") + hex(c, BYTE_DIGITS);
        else if (is_invisible(c))
            out +=
                c > LAST_BMP ? QStringLiteral("\\U") + hex(c, WIDE_DIGITS) : QStringLiteral("\\u") + hex(c, BMP_DIGITS);
        else
            out += text.mid(i, units);
        // With the loop's own step this passes both halves of a pair, so the low one is not
        // escaped as unpaired.
        i += units - 1;
    }
    return out;
}

} // namespace terminal_text
