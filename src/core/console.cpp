/*
 * Sends console lines through one writer, which puts the line on its stream first and then hands
 * it to the observer, if one is set.
 */
#include "console.h"

#include <cstdio>

bool DEBUG = false;

namespace {

ConsoleObserver &observer()
{
    // Built on first use, so a line written during another file's static initialisation still
    // finds it.
    static ConsoleObserver instance;
    return instance;
}

void write_line(FILE *stream, const char *stream_name, const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    // Calling an empty std::function would throw.
    if (observer())
        observer()(QString::fromLatin1(stream_name), line);
}

} // namespace

void console_line(const QString &line)
{
    write_line(stdout, "stdout", line);
}

void console_error(const QString &line)
{
    write_line(stderr, "stderr", line);
}

void debug_log(const QString &message)
{
    if (DEBUG)
        console_line(QStringLiteral("[DEBUG] ") + message);
}

void set_console_observer(ConsoleObserver observer_fn)
{
    observer() = std::move(observer_fn);
}
