#pragma once

#include <QString>

// The device's diagnostic scenarios and how long each may take, as the window's test catalogue
// gives them.
struct Diagnostic
{
    const char *name;
    double timeout;
};

constexpr Diagnostic DIAGNOSTICS[] = {{"walk", 20.0}, {"step", 12.0}};

inline const Diagnostic *find_diagnostic(const QString &name)
{
    for (const Diagnostic &diagnostic : DIAGNOSTICS) {
        if (name == QLatin1String(diagnostic.name))
            return &diagnostic;
    }
    return nullptr;
}
