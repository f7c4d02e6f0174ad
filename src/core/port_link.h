#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <atomic>

#include "serial_error.h"

// One open device port beneath SerialManager: a serial port, or a port on another machine
// (raw TCP or RFC 2217). SerialManager hands its byte operations to it unchanged; each throws
// SerialError (a NetworkError for a connection) on a link failure, and at once when closed.
class PortLink
{
public:
    // Longest wait of one read() for the bytes it asks for.
    static constexpr int READ_TIMEOUT_MS = 1000;
    // The most a link takes in from the system at a time: bytes_waiting() never counts more, and
    // the rest stays unread in the system until this much has been read.
    static constexpr qint64 READ_BUFFER_SIZE = 64 * 1024;
    // Slice of every blocking wait the link makes on its own (a write the line cannot take yet, a
    // connect): a cancel is seen within this.
    static constexpr int CANCEL_SLICE_MS = 50;

    virtual ~PortLink() = default;

    virtual bool is_open() const = 0;
    virtual void close() = 0;
    // Hands all of `data` to the system; no time limit, but a cancel ends it with a SerialError.
    virtual void write(const QByteArray &data) = 0;
    virtual qint64 bytes_waiting() = 0;
    virtual QByteArray read(qint64 count) = 0;
    virtual void flush() = 0;
    virtual bool wait_readable(int timeout_ms) = 0;

    // Looked at in the link's own waits; set from another thread (or a signal handler) to end them.
    const std::atomic<bool> *cancelled = nullptr;

protected:
    bool is_cancelled() const { return cancelled && cancelled->load(); }
};
