#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>

// The tool's two streams, shared by every device's thread: each line is written whole, and on
// a terminal a status line (a progress bar, a seconds counter) stays below the lines on
// standard error.
class Output
{
public:
    using Writer = std::function<void(const QByteArray &bytes)>;

    Output(Writer out, Writer err, bool err_is_terminal);

    void out_line(const QString &line);
    void err_line(const QString &line);
    // Replaces the status line; only where standard error is a terminal, else nothing is shown.
    // It may be several lines (a table), each shorter than the terminal is wide.
    void set_status(const QString &text);
    // Ends the status line, leaving its last text on the screen.
    void end_status();
    bool err_is_terminal() const { return err_is_terminal_; }

private:
    void write_err_locked(const QByteArray &bytes);
    // Takes the status away, leaving the cursor where its first line began.
    QByteArray clear_status_locked() const;

    const Writer out_;
    const Writer err_;
    const bool err_is_terminal_;
    std::mutex mutex_;
    QString status_;
};
