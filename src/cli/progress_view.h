#pragma once

#include <QtGlobal>

class DeviceContext;

// Shows an upload's progress as the device reports it: a bar in place for one device on a
// terminal, otherwise a plain percentage line at every tenth.
class ProgressView
{
public:
    ProgressView(const DeviceContext &context, qint64 total_bytes);
    // The device's latest percentage, and the image bytes sent so far.
    void report(int percent, qint64 sent);

private:
    const DeviceContext &context_;
    const qint64 total_;
    int last_tenth_ = -1;
};
