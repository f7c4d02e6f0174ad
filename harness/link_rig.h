#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "config_manager.h"
#include "ota_manager.h"
#include "reply.h"
#include "request.h"
#include "serial_manager.h"
#include "simulated_device.h"

// The world of a link test: a simulated device on a pseudo-terminal, the link that opens it and
// the two protocol clients on that link, made in that order and gone in the reverse one. What the
// clients report is kept: the configuration client's trace, the upload's log lines and progress.
// Set a client's callbacks anew before start() for a test that records in its own way. Core
// only, so the core-only build's tests use it too; WindowRig builds on it.
class LinkRig
{
public:
    // One traced exchange, as the configuration client reports it.
    struct Trace
    {
        QString direction;
        QString text;
        bool operator==(const Trace &other) const { return direction == other.direction && text == other.text; }
    };

    LinkRig();
    LinkRig(const LinkRig &) = delete;
    LinkRig &operator=(const LinkRig &) = delete;

    // Starts the device and, unless told not to, opens the link on it.
    bool start(bool open_link = true);
    // Opens the link on the device (again, after a disconnect); false when it did not open.
    bool open();

    SimulatedDevice device;
    SerialManager serial;
    ConfigManager config{serial};
    OTAManager ota{serial};

    QList<Trace> traces;
    QStringList ota_lines;
    QList<int> progress;

    // Answers every text command that starts with `prefix` with `answer`; the model answers the
    // rest.
    void answer_commands(const QString &prefix, const Reply &answer);
    // Answers the occurrence-th update frame with this code (counted from 0) with `answer`; the
    // model answers the rest. A chunk answered here never reaches the device's receiver, so with
    // accept_verify VERIFY is answered OK in the receiver's place.
    void answer_frame(quint8 cmd, int occurrence, const Reply &answer, bool accept_verify = false);

    // Runs the event loop, deferred deletes included, until `done` holds or the time is up.
    static bool wait_until(const std::function<bool()> &done, int timeout_ms);
};

// An image of `size` bytes that begins with a metadata header naming major.minor.patch, the
// rest a pattern that shows a misplaced chunk. Its header is spelt here, byte by byte, not by the
// product's reader.
QByteArray image_with_version(int size, int major, int minor, int patch);
// The same without a header.
QByteArray image_without_header(int size);
// Writes a whole file; false when it could not.
bool write_file(const QString &path, const QByteArray &bytes);

// The update-protocol requests the device read, in order.
QList<Request> frame_requests(const SimulatedDevice &device);
// Their codes.
QList<int> frame_codes(const SimulatedDevice &device);
