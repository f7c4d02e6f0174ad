#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

#include "port_info.h"

// Whether the firmware uploaded last runs on the device: the next connect to the same device within
// PROOF_WINDOW after a successful upload compares the version it runs with the version in the
// image's header. The status bar and the upload log say it; the console keeps its lines. After an
// image without a header the connect can only tell the version it found, which the log says.
class FirmwareProof
{
public:
    using Clock = std::chrono::steady_clock;
    // Longer than any install takes; a connect much later proves nothing about this upload.
    static constexpr std::chrono::minutes PROOF_WINDOW{10};

    // What a connect found: the version the device runs (as shown) against the image's, empty for
    // an image without a header.
    struct Proof
    {
        QString running;
        QString uploaded;
        bool checkable() const { return !uploaded.isEmpty(); }
        bool as_uploaded() const { return checkable() && running == uploaded; }
    };

    // `image` went to `device` in full, APPLY included.
    void uploaded(const PortInfo &device, const QByteArray &image, Clock::time_point now = Clock::now());
    // A connect to `device`, which runs `version` (as shown): what it proves, or none. The upload
    // is proved once: a later connect says nothing more about it.
    std::optional<Proof> connected(const PortInfo &device, const QString &version,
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
