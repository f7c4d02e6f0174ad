#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The parser's reason for a failed parse, with unknown options named as they were typed: the
// parser itself names the letters of a single-dash word one by one ("-style" as s, t, y, l, e),
// which tells a user nothing. `arguments` are the program's, its name first.
QString usage_error_text(const QCommandLineParser &parser, const QStringList &arguments);
