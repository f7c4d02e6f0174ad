#pragma once

#include <QString>
#include <stdexcept>

// The one failure type of the link: an I/O error of an open port (the device unplugged, a
// hung-up tty, a dropped connection) or a byte-level operation attempted on a closed link.
// text() is the platform's error text; what() holds the same text in UTF-8.
class SerialError : public std::runtime_error
{
public:
    explicit SerialError(const QString &text);
    QString text() const { return text_; }

private:
    QString text_;
};
