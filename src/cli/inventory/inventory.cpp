/*
 * Reads a CSV table of settings per device and finds the row that belongs to a given device.
 * load() checks the file and passes its bytes to parse(), which reads the header first, because
 * that fixes the key and the columns read_row() checks each row against. Reading stops at the
 * first error, which is returned as text with its place. Once a table is loaded, problem_with()
 * tells whether a list of targets can be served from it, and row_for() gives the row of one
 * target.
 */
#include "inventory.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

#include <algorithm>

#include "csv_reader.h"
#include "device_vocabulary.h"
#include "port_probe.h"
#include "setting_rules.h"

namespace inventory {

namespace {

namespace words = device_vocabulary;

const QString SERIAL_COLUMN = QStringLiteral("serial");
const QString PORT_COLUMN = QStringLiteral("port");
// Group and others: the bits beyond 0600 that let someone else read the file.
constexpr mode_t OTHERS_BITS = S_IRWXG | S_IRWXO;

QString place(const QString &path, int line, int field = 0, const QString &name = {})
{
    QString text = QStringLiteral("%1:%2: ").arg(path, QString::number(line));
    if (field > 0)
        text += name.isEmpty() ? QStringLiteral("column %1: ").arg(field)
                               : QStringLiteral("column %1 (%2): ").arg(field).arg(name);
    return text;
}

QString key_name(Key key)
{
    return key == Key::Serial ? SERIAL_COLUMN : PORT_COLUMN;
}

// The header's problem, or empty; fills the key and the columns.
QString read_header(const csv_reader::Record &header, Inventory &inventory)
{
    const QString &path = inventory.path;
    // A record from csv_reader has at least one field, so first() has something to return. The
    // name is compared exactly, with no trimming and no change of case.
    const QString first = header.fields.first().text;
    if (first == SERIAL_COLUMN) {
        inventory.key = Key::Serial;
    } else if (first == PORT_COLUMN) {
        inventory.key = Key::Port;
    } else {
        // Quoted only where the line is a header by its other names: a line of values (the
        // header forgotten, or the columns out of order) may begin with a password.
        const bool names_settings =
            header.fields.size() > 1
            && std::all_of(header.fields.begin() + 1, header.fields.end(),
                           [](const auto &field) { return words::dump_keys().contains(field.text); });
        return place(path, header.line, 1)
               + (names_settings ? QStringLiteral("'%1' is not").arg(first) : QStringLiteral("not"))
               + QStringLiteral(" serial or port, which the first column must be");
    }
    QHash<QString, int> seen;
    for (qsizetype i = 1; i < header.fields.size(); ++i) {
        const QString column = header.fields[i].text;
        const int number = int(i) + 1;
        // Only keys that find_setting() knows may be columns. One that is just in dump_keys() gets
        // a message of its own, so the user can tell it from a misspelt name.
        if (!words::find_setting(column))
            return place(path, header.line, number)
                   + (words::dump_keys().contains(column) ? QStringLiteral("%1 is read only").arg(column)
                                                          : QStringLiteral("unknown setting '%1'").arg(column));
        if (seen.contains(column))
            return place(path, header.line, number)
                   + QStringLiteral("%1 again (column %2)").arg(column, QString::number(seen.value(column)));
        seen.insert(column, number);
        // The key column is not stored here, so field i of a row belongs to columns[i - 1].
        inventory.columns.append(column);
    }
    return {};
}

// What a row's key is the same as another's by: a serial number as written, a port by its device.
QString row_identity(Key key, const QString &text)
{
    return key == Key::Serial ? text : device_node(text);
}

QString read_row(const csv_reader::Record &record, Inventory &inventory, QHash<QString, int> &keys)
{
    const QString &path = inventory.path;
    // One more than the settings, for the key: a header of a key and two settings asks for three
    // fields in each row.
    const qsizetype expected = inventory.columns.size() + 1;
    if (record.fields.size() != expected)
        return place(path, record.line)
               + QStringLiteral("%1 fields, the header has %2").arg(record.fields.size()).arg(expected);
    Row row;
    row.line = record.line;
    row.key = record.fields.first().text;
    const QString name = key_name(inventory.key);
    if (row.key.isEmpty())
        return place(path, record.line, 1, name) + QStringLiteral("empty");
    // In a file that holds a password, a row whose columns are out of order may have it in any
    // cell: then no error quotes a cell, it names the line and the column only.
    const bool quote_cells = !inventory.holds_password();
    const QString identity = row_identity(inventory.key, row.key);
    if (keys.contains(identity))
        return place(path, record.line, 1, name)
               + (quote_cells ? QStringLiteral("%1 again (line %2)").arg(row.key, QString::number(keys.value(identity)))
                              : QStringLiteral("the same as line %1").arg(keys.value(identity)));
    // The line is kept with the identity so that a later duplicate can point back to it.
    keys.insert(identity, record.line);
    for (qsizetype i = 1; i < record.fields.size(); ++i) {
        const csv_reader::Field &field = record.fields[i];
        // An empty cell leaves the template's value (or none) in place.
        if (field.text.isEmpty())
            continue;
        const QString &key = inventory.columns[i - 1];
        // The pointer from find_setting() is used without a test because read_header() has let in
        // only columns for which it is not null.
        const QString problem =
            setting_rules::problem(*words::find_setting(key), field.text,
                                   quote_cells ? setting_rules::Naming::Quoted : setting_rules::Naming::Unquoted);
        // The field's own line is given, not the record's: a quoted cell before it may hold line
        // breaks and push it further down.
        if (!problem.isEmpty())
            return place(path, field.line, int(i) + 1, key) + problem;
        row.values.insert(key, field.text);
    }
    // Added only once all its cells have passed, so a refused row never gets into the inventory.
    inventory.rows.append(row);
    return {};
}

} // namespace

bool Inventory::holds_password() const
{
    // Depends on the header alone, so read_row() can already rely on it before any row is stored.
    return columns.contains(words::PASSWORD_KEY);
}

const Row *Inventory::row_for(const DeviceTarget &target) const
{
    // A device without a serial number gives an empty identity and so has no row in a table keyed
    // by serial.
    const QString identity = key == Key::Serial ? target.info.serial_number : device_node(target.port);
    if (identity.isEmpty())
        return nullptr;
    // The first match is the only one wanted, as read_row() refuses a second row with the same
    // identity. Both sides go through the same conversion, so two names of one port can match.
    for (const Row &row : rows) {
        if (row_identity(key, row.key) == identity)
            return &row;
    }
    return nullptr;
}

QString Inventory::missing_row(const DeviceTarget &target) const
{
    // An empty answer means the target has its row; otherwise the text says which kind of key
    // found nothing.
    if (row_for(target))
        return {};
    if (key == Key::Port)
        return QStringLiteral("%1: no row for port %2").arg(path, target.port);
    if (target.info.serial_number.isEmpty())
        return QStringLiteral("%1: %2 has no USB serial number to find its row by").arg(path, target.port);
    return QStringLiteral("%1: no row for USB serial number %2 (%3)").arg(path, target.info.serial_number, target.port);
}

QString Inventory::problem_with(const QList<DeviceTarget> &targets) const
{
    QHash<QString, QString> port_of_serial;
    for (const DeviceTarget &target : targets) {
        const QString missing = missing_row(target);
        if (!missing.isEmpty())
            return missing;
        if (key != Key::Serial)
            continue;
        // One row cannot be two devices' own settings.
        const QString &serial = target.info.serial_number;
        // missing_row() has already turned away a target with an empty serial number, so two
        // devices without one are not reported as sharing it.
        if (port_of_serial.contains(serial))
            return QStringLiteral("%1: %2 and %3 have the same USB serial number %4")
                .arg(path, port_of_serial.value(serial), target.port, serial);
        port_of_serial.insert(serial, target.port);
    }
    return {};
}

Loaded parse(const QByteArray &bytes, const QString &path)
{
    Loaded loaded;
    Inventory &inventory = loaded.inventory;
    inventory.path = path;
    const csv_reader::Parsed csv = csv_reader::parse(bytes);
    if (!csv.ok()) {
        loaded.error = place(path, csv.error_line, csv.error_field) + csv.error;
        return loaded;
    }
    if (csv.records.isEmpty()) {
        loaded.error = QStringLiteral("%1: no header row (serial or port, then setting keys)").arg(path);
        return loaded;
    }
    loaded.error = read_header(csv.records.first(), inventory);
    QHash<QString, int> keys;
    // The loop does not start when the header was refused, and it ends at the first bad row, so
    // that row's error is not overwritten. A file with only a header gives no rows and no error
    // here.
    for (qsizetype i = 1; i < csv.records.size() && loaded.ok(); ++i)
        loaded.error = read_row(csv.records[i], inventory, keys);
    return loaded;
}

Loaded load(const QString &path)
{
    Loaded loaded;
    const QFileInfo info(path);
    // A FIFO or a device would block or never end.
    if (!info.exists() || !info.isFile() || info.size() > MAX_FILE_SIZE) {
        loaded.error =
            !info.exists() ? QStringLiteral("%1: no such file").arg(path)
            : !info.isFile()
                ? QStringLiteral("%1: not a regular file").arg(path)
                : QStringLiteral("%1: too large for an inventory (%2 bytes)").arg(path, QString::number(info.size()));
        return loaded;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return loaded;
    }
    // The read is capped as well, since the file may have grown after its size was checked.
    loaded = parse(file.read(MAX_FILE_SIZE + 1), path);
    struct stat status
    {};
    // fstat() asks about the open file, so the mode is that of the file just read even if the path
    // now names another. This gives a warning and not an error, so the inventory stays usable;
    // when fstat() fails there is no warning. The mode is shown as four octal digits, such as
    // 0644.
    if (loaded.ok() && loaded.inventory.holds_password() && ::fstat(file.handle(), &status) == 0
        && (status.st_mode & OTHERS_BITS) != 0)
        loaded.warning =
            QStringLiteral("%1 holds mqtt_pass and others may read it (mode %2); chmod 600 %1")
                .arg(path, QStringLiteral("%1").arg(status.st_mode & (S_IRWXU | OTHERS_BITS), 4, 8, QLatin1Char('0')));
    return loaded;
}

} // namespace inventory
