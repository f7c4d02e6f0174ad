#pragma once

#include <QJsonObject>
#include <QString>

#include "exit_status.h"

// What one device's run of a command ended with: its exit status, the reason when it failed
// (one line, never a password) and the command's data for --json.
struct DeviceResult
{
    int status = exit_status::OK;
    QString error;
    QJsonObject data;
    // A failure whose output was still printed (a cut dump): its line says "warning", not "error".
    bool warning = false;
    // Ended by the interrupt, and says so in its own words.
    bool by_interrupt = false;
    // Decided after an interrupt by work that went on despite it (settings being written): its
    // reason is its own, not the interrupt.
    bool outlived_interrupt = false;

    bool ok() const { return status == exit_status::OK; }
    // Whether an interrupt that came explains the failure.
    bool owed_to(bool interrupt_came) const { return !ok() && interrupt_came && !by_interrupt && !outlived_interrupt; }

    static DeviceResult success(QJsonObject data = {})
    {
        return {exit_status::OK, {}, std::move(data), false, false, false};
    }
    static DeviceResult failure(int status, const QString &error, QJsonObject data = {})
    {
        return {status, error, std::move(data), false, false, false};
    }
    static DeviceResult warned(const QString &warning, QJsonObject data = {})
    {
        return {exit_status::FAILED, warning, std::move(data), true, false, false};
    }
    static DeviceResult interrupted(const QString &error, QJsonObject data = {})
    {
        return {exit_status::FAILED, error, std::move(data), false, true, false};
    }
};
