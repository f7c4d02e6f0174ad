#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

#include "port_info.h"

// Whether the firmware uploaded last runs on the device: the next connect to the same device within
// PROOF_WINDOW after a successful upload compares the version it runs with the version in the
// image's header. Only the status bar says it; the console keeps its lines.
class FirmwareProof
{
public:
    using Clock = std::chrono::steady_clock;
    // Longer than any install takes; a connect much later proves nothing about this upload.
    static constexpr std::chrono::minutes PROOF_WINDOW{10};

    // `image` went to `device` in full, APPLY included. An image without a header leaves nothing
    // to prove.
    void uploaded(const PortInfo &device, const QByteArray &image, Clock::time_point now = Clock::now());
    // A connect to `device`, which runs `version` (as shown): the status bar's line on it, or none.
    // The upload is proved once: a later connect says nothing more about it.
    std::optional<QString> connected(const PortInfo &device, const QString &version,
                                     Clock::time_point now = Clock::now());

private:
    struct Upload
    {
        PortInfo device;
        QString version;
        Clock::time_point at;
    };
    std::optional<Upload> upload_;
};
