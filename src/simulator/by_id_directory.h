#pragma once

#include <QMap>
#include <QString>

// A folder of udev-style links to the boards' lines, as /dev/serial/by-id holds for USB serial
// devices: one link per plugged board, named after its USB serial number, so that a program can
// find a board by that number. The folder is made when missing and, if this made it, removed
// again at the end once it is empty.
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
    // Puts the link to `target` in place, replacing one of the same name left by an earlier run,
    // as udev does. Returns the link's path, or the empty text with the reason in error.
    QString add(const QString &serial, const QString &target, QString *error);
    // Takes the link away, unless something else has taken its name meanwhile.
    void remove(const QString &serial);

private:
    QString path_;
    bool made_ = false;
    // Serial number to the line the link points at, for every link in place.
    QMap<QString, QString> links_;
};
