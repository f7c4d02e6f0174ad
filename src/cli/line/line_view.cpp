/*
 * Shows the line's progress and results, called from the board threads as well as the line's own.
 * The calls that touch the view's state take mutex_ first, and the helpers ending in _locked rely
 * on their caller holding it. A board's row is added by found(), changed by step_started() and
 * upload_progress(), and removed by lost() or finished(). While live() holds, the rows are drawn
 * as a table; otherwise events go out as plain lines. close() comes before summary(), so that the
 * final table is printed once the live one has ended.
 */
#include "line_view.h"

#include <algorithm>

#include "output.h"
#include "progress_text.h"
#include "terminal_text.h"

namespace {

constexpr int BAR_WIDTH = 20;
// The table is drawn again at most this often for progress alone; a step's change at once.
constexpr qint64 REDRAW_MS = 100;

QString seconds_text(double seconds)
{
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
}

// Adds up the steps' own times, so time spent between steps is not in the result.
double total_seconds(const line_board::Record &record)
{
    double seconds = 0;
    for (const line_board::Step &step : record.steps)
        seconds += step.seconds;
    return seconds;
}

QString shown(const QString &text)
{
    return terminal_text::printable(text);
}

} // namespace

LineView::LineView(Output &output, int columns) : output_(output), columns_(columns)
{
    // Started here because draw_locked() reads elapsed(), which is undefined on a timer that was
    // never started.
    last_draw_.start();
}

// Reads closed_, so the caller must hold mutex_. Once close() has run this stays false, and later
// events come out as plain lines even on a terminal.
bool LineView::live() const
{
    return output_.err_is_terminal() && !closed_;
}

QString LineView::result_line(const line_board::Record &record)
{
    const QString port = shown(record.port) + QStringLiteral(": ");
    const QString time = seconds_text(total_seconds(record));
    const QString unrecorded = record.report_error.isEmpty()
                                   ? QString()
                                   : QStringLiteral("; not in the report: ") + shown(record.report_error);
    if (record.status == exit_status::OK) {
        QStringList what;
        if (!record.serial.isEmpty())
            what.append(shown(record.serial));
        what.append(QStringLiteral("%1 -> %2").arg(shown(record.version_before), shown(record.version_after)));
        what.append(time);
        return port + QStringLiteral("passed (%1)").arg(what.join(QStringLiteral(", "))) + unrecorded;
    }
    // A record that did not pass must hold at least one step, since last_step() is null for an
    // empty list.
    const line_board::Step *step = record.last_step();
    return port + QStringLiteral("%1 at %2: %3 (%4)").arg(step->result(), step->name, shown(step->error), time)
           + unrecorded;
}

// The pointer leads into rows_, so it holds only until a row is added or removed and only under
// the mutex. It is null when the port has no row, and callers then change nothing.
LineView::Row *LineView::row_locked(const QString &port)
{
    for (Row &row : rows_) {
        if (row.port == port)
            return &row;
    }
    return nullptr;
}

// Silent while the table is up, because the table already shows the same progress.
void LineView::event_locked(const QString &line)
{
    if (!live())
        output_.err_line(line);
}

// With `now` false, a draw less than REDRAW_MS after the last one is dropped. Nothing is lost by
// that: the values stay in the row and the next draw shows them.
void LineView::draw_locked(bool now)
{
    if (!live() || (!now && last_draw_.elapsed() < REDRAW_MS))
        return;
    last_draw_.restart();
    QStringList lines{QStringLiteral("line: %1 passed, %2 failed, %3 under way (Ctrl-C ends the line)")
                          .arg(passed_)
                          .arg(failed_)
                          .arg(rows_.size())};
    // Measured on the printable text, the same text that is padded below, so the columns line up.
    qsizetype port_width = 0;
    for (const Row &row : rows_)
        port_width = std::max(port_width, shown(row.port).size());
    for (const Row &row : rows_) {
        QString progress;
        // A percent of -1 marks a step without an upload, which shows its whole seconds so far
        // instead: 1999 ms reads "1 s".
        if (row.percent >= 0) {
            progress = progress_text::bar(row.percent, row.sent, row.total, BAR_WIDTH);
        } else {
            progress = QStringLiteral("%1 s").arg(row.since.elapsed() / 1000);
        }
        // Nine characters fit the longest step names, "inventory" and "configure".
        lines.append(QStringLiteral("%1  %2  %3")
                         .arg(shown(row.port).leftJustified(port_width), row.step.leftJustified(9), progress));
    }
    // A line wider than the terminal would wrap, and the table could no longer be redrawn in place.
    if (columns_ > 1) {
        // One column stays free: at 80 columns a line is cut to 79. A width of 0, not known, cuts
        // nothing.
        for (QString &line : lines)
            line.truncate(columns_ - 1);
    }
    output_.set_status(lines.join(QLatin1Char('\n')));
}

void LineView::watching(const QString &what)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    output_.err_line(QStringLiteral("watching %1 (Ctrl-C ends the line)").arg(shown(what)));
    draw_locked(true);
}

void LineView::found(const DeviceTarget &target)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const QString serial = target.info.serial_number.isEmpty()
                               ? QStringLiteral("no USB serial number")
                               : QStringLiteral("USB serial number ") + target.info.serial_number;
    event_locked(QStringLiteral("%1: new board (%2)").arg(shown(target.port), shown(serial)));
    Row row;
    row.port = target.port;
    row.step = QStringLiteral("found");
    // The first draw reads this timer just below, so it must be running before the row is added.
    row.since.start();
    rows_.append(row);
    draw_locked(true);
}

void LineView::skipped(const DeviceTarget &target, const QString &why)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Written even while the table is up: a skipped board gets no row, so nothing else would tell
    // of it.
    output_.err_line(QStringLiteral("%1: skipped, %2").arg(shown(target.port), shown(why)));
}

void LineView::not_served(const DeviceTarget &target, const QString &why)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    output_.err_line(QStringLiteral("%1: %2").arg(shown(target.port), shown(why)));
}

void LineView::step_started(const DeviceTarget &target, const QString &step)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Row *row = row_locked(target.port)) {
        row->step = step;
        row->since.restart();
        // The flash step starts at 0 so that its bar appears before the first percentage arrives;
        // for the other steps -1 selects the seconds.
        row->percent = step == QLatin1String(line_board::FLASH_STEP) ? 0 : -1;
        row->sent = 0;
    }
    draw_locked(true);
}

void LineView::upload_progress(const DeviceTarget &target, int percent, qint64 sent, qint64 total)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Row *row = row_locked(target.port)) {
        row->percent = percent;
        row->sent = sent;
        row->total = total;
    }
    draw_locked(false);
}

// Leaves the row as it is: the table keeps showing the ended step until the next one starts or the
// run's end removes the row.
void LineView::step_ended(const DeviceTarget &target, const line_board::Step &step)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    event_locked(
        QStringLiteral("%1: %2 %3 (%4)").arg(shown(target.port), step.name, step.result(), seconds_text(step.seconds)));
}

// Changes neither count, since the board may yet be served again. If it never is, its last record
// reaches finished() when the line ends.
void LineView::lost(const line_board::Record &record)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const Row &row) { return row.port == record.port; }),
                rows_.end());
    const line_board::Step *step = record.last_step();
    output_.err_line(QStringLiteral("%1: lost at %2: %3; served again from the start when it is back")
                         .arg(shown(record.port), step->name, shown(step->error)));
    draw_locked(true);
}

void LineView::finished(const line_board::Record &record)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Removes nothing for a board that was refused or was lost earlier, which has no row by now;
    // it is still counted and printed.
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const Row &row) { return row.port == record.port; }),
                rows_.end());
    // Here whatever did not pass counts as failed, lost boards included; summary() counts those
    // apart.
    ++(record.status == exit_status::OK ? passed_ : failed_);
    output_.out_line(result_line(record));
    draw_locked(true);
}

void LineView::close()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex before the status ends, so a later draw_locked() returns early and
    // cannot bring the table back.
    closed_ = true;
    output_.end_status();
}

// Counts afresh from the records rather than from passed_ and failed_. A status other than OK,
// NO_LINK or FAILED shows in its row and in the board total, but in none of the three counts.
void LineView::summary(const QList<line_board::Record> &records)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    QList<QStringList> rows{
        {QStringLiteral("PORT"), QStringLiteral("SERIAL"), QStringLiteral("RESULT"), QStringLiteral("TIME")}};
    int passed = 0;
    int failed = 0;
    int lost = 0;
    int unrecorded = 0;
    for (const line_board::Record &record : records) {
        const line_board::Step *step = record.last_step();
        QString result = record.status == exit_status::OK ? QStringLiteral("passed")
                                                          : step->result() + QStringLiteral(" at ") + step->name;
        if (!record.report_error.isEmpty()) {
            result += QStringLiteral(", not in the report");
            ++unrecorded;
        }
        passed += record.status == exit_status::OK ? 1 : 0;
        lost += record.status == exit_status::NO_LINK ? 1 : 0;
        failed += record.status == exit_status::FAILED ? 1 : 0;
        rows.append({shown(record.port), record.serial.isEmpty() ? QStringLiteral("-") : shown(record.serial), result,
                     seconds_text(total_seconds(record))});
    }
    // The headings are the first row, so they set the number of columns and count towards the
    // widths too.
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    output_.out_line(QString());
    for (const QStringList &row : rows) {
        QString line;
        // Each column but the last is padded to its widest cell plus two spaces, so a widest port
        // of 12 characters gives 14; the last is left bare to avoid trailing spaces.
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        output_.out_line(line);
    }
    output_.out_line(QStringLiteral("%1 board(s): %2 passed, %3 failed, %4 lost")
                         .arg(records.size())
                         .arg(passed)
                         .arg(failed)
                         .arg(lost)
                     + (unrecorded > 0 ? QStringLiteral("; %1 not in the report").arg(unrecorded) : QString()));
}
