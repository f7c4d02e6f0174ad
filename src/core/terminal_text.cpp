#include "terminal_text.h"

namespace terminal_text {

namespace {

constexpr char16_t FIRST_PRINTABLE = 0x20;
constexpr char16_t DEL = 0x7F;
constexpr char16_t LAST_C1 = 0x9F;
constexpr int HEX = 16;
constexpr int HEX_DIGITS = 2;

bool is_control(char16_t c)
{
    return c < FIRST_PRINTABLE || (c >= DEL && c <= LAST_C1);
}

} // namespace

QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t' || !is_control(c))
            out += ch;
        else
            out += QStringLiteral("\\x") + QString::number(c, HEX).toUpper().rightJustified(HEX_DIGITS, u'0');
    }
    return out;
}

} // namespace terminal_text
