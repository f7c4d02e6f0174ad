#pragma once

#include <QByteArray>
#include <QString>

// ser2net turns a client away with one line of text in place of the device's bytes, then closes
// the connection: "Port already in use" (another client holds the port), "Port's device already
// in use" (another of its connections holds the device) or "Device open failure: ..." (it cannot
// open its serial device). This filter sits on the start of the
// received data and holds back what could still become such a line, so that a client never takes
// it for the device's answer; everything else passes untouched. Only the start of a connection
// is watched: the device itself never begins with these texts, and later bytes are never held.
class Ser2netNotice
{
public:
    enum class Kind { None, PortInUse, DeviceOpenFailure };

    // The next bytes received; returns those that are the device's, now.
    QByteArray take(const QByteArray &bytes);
    // The connection has ended: decides on what is still held (a notice whose line end never
    // came is still the notice) and returns what turns out to be the device's.
    QByteArray finish();

    // The notice seen, or None.
    Kind kind() const { return kind_; }
    // ser2net's line, without its line end ("Device open failure: Value or file not found"), the
    // value after a "mqtt_pass=" in it as "****".
    QString text() const { return text_; }

private:
    enum class State { Watching, Passing, Decided };
    // Decides on `held_` if it can; `at_end` once no more bytes will come.
    void decide(bool at_end);
    // What is held, given up, once the bytes are known to be the device's; none before.
    QByteArray release();

    State state_ = State::Watching;
    QByteArray held_;
    Kind kind_ = Kind::None;
    QString text_;
};
