#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

#include "port_info.h"

// Whether the firmware uploaded last runs on the device: the next connect to the same device within
// PROOF_WINDOW after a successful upload compares the version it runs with the version in the
// image's header. A device only installs an image by restarting, so the proof needs the device to
// have been seen gone after APPLY (its line hung up, its port vanished, or it stopped answering);
// one that never went away did not restart, whatever version it reports. Only the status bar says
// it; the console keeps its lines.
class FirmwareProof
{
public:
    using Clock = std::chrono::steady_clock;
    // Longer than any install takes; a connect much later proves nothing about this upload.
    static constexpr std::chrono::minutes PROOF_WINDOW{10};

    // `image` went to `device` in full, APPLY included. An image without a header leaves nothing
    // to prove.
    void uploaded(const PortInfo &device, const QByteArray &image, Clock::time_point now = Clock::now());
    // `device` was seen gone: its line hung up, its port could not be found, or it did not answer.
    void seen_gone(const PortInfo &device);
    // The ports the system lists now: the device is gone when none of them is it.
    void ports_listed(const QList<PortInfo> &listed);
    // A connect to `device`, which runs `version` (as shown): the status bar's line on it, or none.
    // The upload is proved once it restarted: a later connect says nothing more about it. Until
    // then every connect says that it did not restart.
    std::optional<QString> connected(const PortInfo &device, const QString &version,
                                     Clock::time_point now = Clock::now());

private:
    struct Upload
    {
        PortInfo device;
        QString version;
        Clock::time_point at;
        bool gone = false;
    };
    std::optional<Upload> upload_;
};
