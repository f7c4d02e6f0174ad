#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

// A broken invariant must stop the run so libFuzzer keeps the input that broke it.
[[noreturn]] inline void fuzz_fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "INVARIANT BROKEN: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(cond, detail)                                                                                       \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            fuzz_fail(#cond, (detail));                                                                                \
    } while (false)

// Shows a text with its control and non-ASCII characters escaped, for failure messages.
inline QString fuzz_show(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

inline QByteArray fuzz_bytes(const uint8_t *data, size_t size)
{
    // No copy: a read past the input's end lands outside libFuzzer's buffer and ASan reports it.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}
