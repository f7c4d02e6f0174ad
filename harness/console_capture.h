#pragma once

#include <QString>
#include <QStringList>

#include "console.h"

// Collects the console lines written while it lives (they still reach the real streams).
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        set_console_observer([this](const QString &stream, const QString &line) {
            (stream == QLatin1String("stderr") ? err : out).append(line);
        });
    }
    ~ConsoleCapture() { set_console_observer({}); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    QStringList out;
    QStringList err;
};
