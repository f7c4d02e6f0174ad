#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Comma-separated values as RFC 4180 has them: records on lines (CRLF or LF), fields separated by
// commas, a field in double quotes may hold commas, line breaks and doubled quotes; UTF-8, a
// leading byte order mark skipped. Strict: a quote inside an unquoted field, anything after a
// closing quote but a comma or the line's end, an unclosed quote or bytes that are not UTF-8 are
// errors. Free of any file.
//
// Written here rather than taken from a library: Qt reads no CSV, and the one Debian library
// (libcsv) has been unmaintained since 2013 and gives no positions, which every refusal names.
namespace csv_reader {

struct Field
{
    QString text;
    // Where the field starts, from 1.
    int line = 0;
};

struct Record
{
    QList<Field> fields;
    int line = 0;
};

struct Parsed
{
    // Records in order; a line with nothing on it at all is no record.
    QList<Record> records;
    // What is wrong, or empty; its place (from 1) in the line and field count of the record.
    QString error;
    int error_line = 0;
    int error_field = 0;
    bool ok() const { return error.isEmpty(); }
};

Parsed parse(const QByteArray &bytes);

} // namespace csv_reader
