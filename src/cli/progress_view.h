#pragma once

class DeviceContext;

// Shows an upload's progress as the device reports it: a bar in place for one device on a
// terminal, otherwise a plain percentage line at every tenth.
class ProgressView
{
public:
    explicit ProgressView(const DeviceContext &context);
    void report(int percent);

private:
    const DeviceContext &context_;
    int last_tenth_ = -1;
};
