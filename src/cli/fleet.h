#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

#include "device_context.h"
#include "device_result.h"

class Output;
struct CliEnvironment;

// One device's part of a command, run on that device's own thread.
using DeviceJob = std::function<DeviceResult(DeviceContext &context)>;

// Runs a command's job on every device at once, one thread and one link per device, and
// reports: each failure as one line on standard error as it happens, then a summary table
// (several devices) or the JSON document (--json).
class Fleet
{
public:
    Fleet(CliEnvironment &environment, Output &output, const QString &command, bool json, bool verbose);

    // The program's exit status: the worst device's, or the interrupting signal's after an
    // interrupt.
    int run(const QList<DeviceTarget> &targets, const DeviceJob &job);

private:
    struct Outcome
    {
        DeviceTarget target;
        DeviceResult result;
        double seconds = 0;
    };

    Outcome run_one(const DeviceTarget &target, const DeviceJob &job, bool several);
    void print_summary(const std::vector<Outcome> &outcomes);
    QByteArray document(const std::vector<Outcome> &outcomes, int worst) const;

    CliEnvironment &environment_;
    Output &output_;
    const QString command_;
    const bool json_;
    const bool verbose_;
};
