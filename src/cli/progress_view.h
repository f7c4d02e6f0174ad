#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include "transfer_estimate.h"

class DeviceContext;

// Shows an upload's progress as the device reports it: a bar in place for one device on a
// terminal, with the bytes sent, the rate and the time left as the window reckons them;
// otherwise a plain percentage line at every tenth.
class ProgressView
{
public:
    ProgressView(const DeviceContext &context, qint64 total_bytes);
    // The device's latest percentage, and the image bytes sent so far.
    void report(int percent, qint64 sent);

private:
    const DeviceContext &context_;
    TransferEstimate estimate_;
    QElapsedTimer clock_;
    QString last_status_;
    int last_tenth_ = -1;
};
