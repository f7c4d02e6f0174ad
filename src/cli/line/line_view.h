#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <mutex>

#include "line_board.h"

class Output;

// How a production line shows itself. Where standard error is a terminal, a table in place there:
// a line of counts and a row per board under way with its step and progress. Otherwise one line
// per event on standard error ("{port}: {step} {result} ({seconds} s)"). Standard output gets a
// line per board whose record is written, and the summary at the end. Thread-safe: the boards
// tell it from their own threads.
class LineView : public line_board::Events
{
public:
    // `columns`: the terminal's width, 0 when not known.
    LineView(Output &output, int columns);

    void watching(const QString &what);
    void found(const DeviceTarget &target);
    void skipped(const DeviceTarget &target, const QString &why);
    // A board the line will not serve at all, and why.
    void not_served(const DeviceTarget &target, const QString &why);
    void step_started(const DeviceTarget &target, const QString &step) override;
    void upload_progress(const DeviceTarget &target, int percent, qint64 sent, qint64 total) override;
    void step_ended(const DeviceTarget &target, const line_board::Step &step) override;
    // A board's run ended without a record: it was lost, and is served again when it comes back.
    void lost(const line_board::Record &record);
    // A board's record was written (or, for a board lost at the end, is about to be).
    void finished(const line_board::Record &record);
    // The table of every record of this run, and the counts.
    void summary(const QList<line_board::Record> &records);
    // The table goes; what follows is plain lines.
    void close();

    // The line that says how a board ended, as standard output has it.
    static QString result_line(const line_board::Record &record);

private:
    struct Row
    {
        QString port;
        QString step;
        QElapsedTimer since;
        int percent = -1;
        qint64 sent = 0;
        qint64 total = 0;
    };

    bool live() const;
    Row *row_locked(const QString &port);
    void event_locked(const QString &line);
    void draw_locked(bool now);

    Output &output_;
    const int columns_;
    std::mutex mutex_;
    QList<Row> rows_;
    int passed_ = 0;
    int failed_ = 0;
    QElapsedTimer last_draw_;
    bool closed_ = false;
};
