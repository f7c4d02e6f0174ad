#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// One request as the device read it from the line.
struct Request
{
    enum Kind { Text, Frame, Garbage };
    Kind kind = Garbage;
    // The exact bytes. As the line hands a request to its handler, `raw` and `payload` are views of
    // the line's own buffer, valid for the length of the call: what keeps a request takes kept().
    QByteArray raw;
    QString command; // Text: the command between "#" and the closing ";" (e.g. "mode=MQTT")
    quint8 cmd = 0;  // Frame: the code byte
    QByteArray payload;
    bool check_ok = false; // Frame: the check byte matched the header

    // A copy that owns its bytes.
    Request kept() const;
};

// Reads the request at the front of `input` into `request`, its raw bytes and payload as views of
// `input`, its command into the text `request` already holds (an ASCII command, as the host's
// always are, then needs no new storage); the number of bytes it takes, or 0 when the request is
// not complete yet. With flush_stale an incomplete one is taken too, as junk: the host never
// finished it.
qsizetype read_request(QByteArrayView input, bool flush_stale, Request &request);

// Takes the whole requests from the front of `input`, in order, each owning its bytes, and leaves
// an incomplete one there (with flush_stale, takes it too, as junk).
QList<Request> cut_requests(QByteArray &input, bool flush_stale);
