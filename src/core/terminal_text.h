#pragma once

#include <QString>

// Text on a human-readable line, shown safely: a device's answer can hold ESC sequences, BEL or
// line breaks that would clear the screen or forge a line of output.
namespace terminal_text {

// C0 controls but tab, DEL and C1 controls as \xHH (carriage return and line feed as \r and \n),
// a backslash as \\, so every shown text can be read back unambiguously. JSON keeps its own
// escaping and does not use this.
QString printable(const QString &text);

} // namespace terminal_text
