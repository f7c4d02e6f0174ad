#pragma once

#include <QString>
#include <functional>

// Process-wide debug flag, set once from --debug before the window is created.
extern bool DEBUG;

// Writes one line to standard output and flushes it at once: the output may be a pipe or a log file.
void console_line(const QString &line);

// Where a link or a client writes its console lines; console_line unless its owner says otherwise
// (a program with several devices gives each its own).
using ConsoleSink = std::function<void(const QString &line)>;

// Writes one line to standard error and flushes it.
void console_error(const QString &line);

// Writes "[DEBUG] {message}" when DEBUG is set, nothing otherwise.
void debug_log(const QString &message);

// Tests observe the console through this hook; every line is still written to its stream.
// The observer is called with the stream ("stdout" or "stderr") and the line.
using ConsoleObserver = std::function<void(const QString &stream, const QString &line)>;
void set_console_observer(ConsoleObserver observer);
