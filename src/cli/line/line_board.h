#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "device_context.h"
#include "flash_command.h"
#include "inventory/settings_plan.h"

class Output;
struct CliEnvironment;

// What a production line does to each board, and what it keeps of it.
namespace line_board {

// The steps, in their order; a board's run ends at the first that fails.
constexpr const char *SERIAL_STEP = "serial";       // refused: another board has its serial number
constexpr const char *INVENTORY_STEP = "inventory"; // its row (only when it has none)
constexpr const char *CHECK_STEP = "check";         // the port opened, the device type checked
constexpr const char *KEEP_STEP = "keep";           // its settings read, to restore (--keep-settings)
constexpr const char *FLASH_STEP = "flash";         // INIT to APPLY
constexpr const char *REBOOT_STEP = "reboot";       // gone and back, running the image's version
constexpr const char *RESTORE_STEP = "restore";     // what the update changed written back and read back
constexpr const char *CONFIGURE_STEP = "configure"; // the template and its row written and read back
constexpr const char *TEST_STEP = "test";           // the relay diagnostic

// Everything every board gets.
struct Plan
{
    // The image and how it goes out; wait_seconds is always set.
    flash_command::Plan flash;
    // The template's settings and the inventory; nothing to write when neither was given.
    SettingsPlan settings;
    bool configure = false;
    // Each board's own settings kept across its update instead (never with a template).
    bool keep_settings = false;
    // The diagnostic's name, or empty for none.
    QString test;
    // The device's and the upload's own lines on standard error.
    bool verbose = false;
};

struct Step
{
    QString name;
    int status = exit_status::OK;
    bool interrupted = false;
    // Why it failed, or empty; never a password.
    QString error;
    double seconds = 0;

    // "ok", "failed", "lost" or "interrupted".
    QString result() const;
};

struct Record
{
    QDateTime time;
    QString port;
    QString serial;
    QString version_before;
    QString version_after;
    QList<Step> steps;
    // With --keep-settings, once the restore step ran: the settings it wrote back.
    std::optional<QStringList> restored;
    int status = exit_status::OK;
    // Why the report could not take this record, or empty; not part of the record itself.
    QString report_error;

    // The report's line: time, port, serial (or null), both versions (or null), the steps with
    // name, result, seconds (and error), the settings restored (with --keep-settings) and the
    // status.
    QJsonObject to_json() const;
    // The last step's, the one that decided the status.
    const Step *last_step() const { return steps.isEmpty() ? nullptr : &steps.last(); }
};

// What a board's run tells as it goes, from the board's own thread.
class Events
{
public:
    virtual ~Events() = default;
    virtual void step_started(const DeviceTarget &target, const QString &step) = 0;
    // The device's percentage and the bytes sent, during the flash step.
    virtual void upload_progress(const DeviceTarget &target, int percent, qint64 sent, qint64 total) = 0;
    virtual void step_ended(const DeviceTarget &target, const Step &step) = 0;
};

// Serves one board from the start, on the calling thread; every wait ends early at the
// environment's interrupt, and no APPLY goes out after it.
Record serve(const DeviceTarget &target, const Plan &plan, CliEnvironment &environment, Output &output, Events &events);

} // namespace line_board
