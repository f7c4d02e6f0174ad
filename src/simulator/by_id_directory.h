#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// A folder of udev-style links to the boards' lines, as /dev/serial/by-id holds for USB serial
// devices: one link per plugged board, named after its USB serial number, so that a program can
// find a board by that number. The folders that are missing are made and, at the end, removed
// again once they are empty; nothing this did not make is replaced or removed. A link into
// /dev/pts/, where every board's line is, counts as made by zelvo-sim: one an earlier run left
// when it was killed, replaced as udev replaces a stale link.
class ByIdDirectory
{
public:
    explicit ByIdDirectory(const QString &path);
    ~ByIdDirectory();
    ByIdDirectory(const ByIdDirectory &) = delete;
    ByIdDirectory &operator=(const ByIdDirectory &) = delete;

    // udev's name for a StationZelvo's first interface: usb-{maker}_{product}_{serial}-if00.
    static QString link_name(const QString &serial);

    // Makes the folder when missing; false, with the reason in error, when it cannot be used.
    bool open(QString *error);
    // Whether the board's link may be put in place: its name is free or holds a link made by
    // zelvo-sim. False, with "{path} exists and is not a link made by zelvo-sim" in error, when
    // something else has the name.
    bool check(const QString &serial, QString *error) const;
    // Puts the link to `target` in place, replacing a link made by zelvo-sim of the same name and
    // refusing, as check() does, anything else. Returns the link's path, or the empty text with
    // the reason in error.
    QString add(const QString &serial, const QString &target, QString *error);
    // Takes the link away, unless something else has taken its name meanwhile.
    void remove(const QString &serial);

private:
    QString link_path(const QString &serial) const;

    QString path_;
    // The folders open() made, the outermost first.
    QStringList made_;
    // Serial number to the line the link points at, for every link in place.
    QMap<QString, QString> links_;
};
