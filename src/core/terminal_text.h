#pragma once

#include <QString>

// Text on a human-readable line, shown safely: a device's answer can hold ESC sequences, BEL or
// line breaks that would clear the screen or forge a line of output, and invisible format
// characters (a right-to-left override, a zero-width space) that make it read as something else.
namespace terminal_text {

// C0 controls but tab, DEL and C1 controls as \xHH (carriage return and line feed as \r and \n);
// format characters (bidirectional overrides and isolates, zero-width characters, the byte order
// mark, soft hyphen, tags), the line and paragraph separators, the invisible Hangul fillers and
// unpaired surrogates as \uHHHH (\UHHHHHHHH beyond the first plane); a backslash as \\, so every
// shown text can be read back unambiguously. Variation selectors stay: an emoji needs them. JSON
// keeps its own escaping and does not use this.
QString printable(const QString &text);

} // namespace terminal_text
