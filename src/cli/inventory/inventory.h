#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "device_context.h"
#include "text_codec.h"

// Each device's own settings, as a CSV file (csv_reader) with a header row: the first column is
// `serial` (a USB serial number) or `port`, the others are setting keys. A row's values go on top
// of what every device gets (a template backup, or the command line's KEY=VALUE); an empty cell
// leaves that in place. Every value is checked as `set` checks it.
namespace inventory {

// An inventory is a list of devices, a few hundred bytes a row; anything much larger is not one.
constexpr qint64 MAX_FILE_SIZE = 16 * 1024 * 1024;

enum class Key { Serial, Port };

struct Row
{
    // The serial number or the port, as the file has it.
    QString key;
    // The settings the row gives, by key; empty cells are not among them.
    ConfigMap values;
    int line = 0;
};

struct Inventory
{
    QString path;
    Key key = Key::Serial;
    // The setting keys of the columns after the first, in the file's order.
    QStringList columns;
    QList<Row> rows;

    bool holds_password() const;
    // The row of that device, or null: by its USB serial number, or by its port (a path and a
    // link to it, or a system name, are one port).
    const Row *row_for(const DeviceTarget &target) const;
    // Why these devices cannot all be served from the file, before anything is sent to any: one
    // without a row, two with one serial number. Empty when they can.
    QString problem_with(const QList<DeviceTarget> &targets) const;
    // A device's own problem: it has no row, or no serial number to find one by. Empty when it
    // has its row.
    QString missing_row(const DeviceTarget &target) const;
};

struct Loaded
{
    Inventory inventory;
    // Why the file is refused, naming the file, the line and the column; never a password.
    QString error;
    // A warning to show even so (a password others may read), or empty.
    QString warning;
    bool ok() const { return error.isEmpty(); }
};

// Checks the whole of the file's text: the header, every row's key and every value.
Loaded parse(const QByteArray &bytes, const QString &path);
// Reads the file (a regular file of at most MAX_FILE_SIZE) and parses it; warns when it holds
// a password and others may read it (mode beyond 0600).
Loaded load(const QString &path);

} // namespace inventory
