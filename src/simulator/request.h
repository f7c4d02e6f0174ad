#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One request as the device read it from the line.
struct Request
{
    enum Kind { Text, Frame, Garbage };
    Kind kind = Garbage;
    QByteArray raw;  // the exact bytes
    QString command; // Text: the command between "#" and the closing ";" (e.g. "mode=MQTT")
    quint8 cmd = 0;  // Frame: the code byte
    QByteArray payload;
    bool check_ok = false; // Frame: the check byte matched the header
};

// Takes the whole requests from the front of `input`, in order, and leaves an incomplete one
// there. With flush_stale, an incomplete one is taken too, as junk: the host never finished it.
QList<Request> cut_requests(QByteArray &input, bool flush_stale);
