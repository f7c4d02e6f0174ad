#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl-C, a service manager's stop and a closed terminal's hang-up made an ordinary quit of the
// event loop, so that what the demo made goes with it: its ser2net's scratch folder above all,
// which a process ended by the signal itself leaves behind. A hang-up the caller ignores (nohup)
// stays ignored.
class StopSignals : public QObject
{
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // The signal that ended the event loop, or 0.
    int taken() const { return taken_; }

private:
    static void _on_signal(int signal_number);
    void _take();

    QSocketNotifier *notifier = nullptr;
    int taken_ = 0;
};
