#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "device_context.h"
#include "inventory.h"
#include "text_codec.h"

class Output;

// What each device is to be given: the settings every device gets (the command line's KEY=VALUE,
// or a template backup's), with its own row of an inventory on top.
class SettingsPlan
{
public:
    // Reads the inventory at `path`, its warning shown on the output; the refusal, or empty.
    QString load_inventory(const QString &path, Output &output);

    // The settings of that device: every device's, its row's on top. A device without a row
    // gets none of its own (problem_with() refuses such a device before anything is sent).
    ConfigMap for_device(const DeviceTarget &target) const;
    // Why these devices cannot all be served, before anything is sent to any; empty when they can.
    QString problem_with(const QList<DeviceTarget> &targets) const;
    // Whether a device's row is found by its USB serial number, which the system's list gives.
    bool needs_serial_numbers() const;
    // What --check says of the inventory: its rows and columns.
    QString inventory_summary() const;

    ConfigMap common;
    std::optional<inventory::Inventory> rows;
};
