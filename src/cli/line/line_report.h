#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

// The report of a production line: one JSON object per board and line (JSON Lines), appended as
// each board ends and forced to the disk at once, so a crash loses no finished board's record.
class LineReport
{
public:
    // A report is a line per board; anything much larger is not one.
    static constexpr qint64 MAX_READ_SIZE = 64 * 1024 * 1024;

    LineReport() = default;
    ~LineReport();
    LineReport(const LineReport &) = delete;
    LineReport &operator=(const LineReport &) = delete;

    // Reads what the file holds and, unless only to check it, opens it for appending, creating
    // it with mode 0644; the refusal, or empty. A line that is no record (a line cut by a crash,
    // say) is named in `warnings` and left out.
    enum class Use { Append, Check };
    QString open(const QString &path, Use use = Use::Append);
    // Appends one record and waits until it is on the disk; the error, or empty. A record is
    // written whole or not at all: one that fails part way (a full disk) is cut off again.
    QString append(const QJsonObject &record);

    // The boards with status 0 in the file as it was opened: by serial number, or by port where
    // the record has none (record_key()).
    const QSet<QString> &passed() const { return passed_; }
    // How many records the file held.
    int records() const { return records_; }
    const QStringList &warnings() const { return warnings_; }
    const QString &path() const { return path_; }

    // What a record knows its board by: the serial number, or the port when it has none.
    static QString record_key(const QString &port, const QString &serial);

private:
    QString path_;
    int fd_ = -1;
    // The file ends inside a line (cut by a crash): the next record starts on a line of its own.
    bool needs_line_break_ = false;
    QSet<QString> passed_;
    int records_ = 0;
    QStringList warnings_;
};
