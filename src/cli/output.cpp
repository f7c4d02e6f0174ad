#include "output.h"

namespace {

// Back to the start of the line and clear it, so the status line can be redrawn in place.
constexpr const char *CLEAR_LINE = "\r\033[K";
// Up one line and clear it: the lines above the last of a status table.
constexpr const char *CLEAR_LINE_ABOVE = "\033[A\033[K";

QByteArray line_bytes(const QString &line)
{
    return line.toUtf8() + '\n';
}

} // namespace

Output::Output(Writer out, Writer err, bool err_is_terminal)
    : out_(std::move(out)), err_(std::move(err)), err_is_terminal_(err_is_terminal)
{}

void Output::out_line(const QString &line)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Standard output may be the same terminal: the status line is redrawn under the new line.
    if (!status_.isEmpty())
        write_err_locked(clear_status_locked());
    if (out_)
        out_(line_bytes(line));
    if (!status_.isEmpty())
        write_err_locked(status_.toUtf8());
}

void Output::err_line(const QString &line)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (status_.isEmpty()) {
        write_err_locked(line_bytes(line));
        return;
    }
    write_err_locked(clear_status_locked() + line_bytes(line) + status_.toUtf8());
}

void Output::set_status(const QString &text)
{
    if (!err_is_terminal_)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    const QByteArray clear = clear_status_locked();
    status_ = text;
    write_err_locked(clear + text.toUtf8());
}

void Output::end_status()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (status_.isEmpty())
        return;
    status_.clear();
    write_err_locked("\n");
}

QByteArray Output::clear_status_locked() const
{
    QByteArray clear = CLEAR_LINE;
    for (qsizetype i = status_.count(QLatin1Char('\n')); i > 0; --i)
        clear += CLEAR_LINE_ABOVE;
    return clear;
}

void Output::write_err_locked(const QByteArray &bytes)
{
    if (err_)
        err_(bytes);
}
