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
// one that never went away did not restart, whatever version it reports. The status bar and the
// upload log say it; the console keeps its lines. After an image without a header the connect can
// only tell the version it found, which the log says.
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
        // False while the device was never seen gone since the upload: it did not install it.
        bool restarted = true;
        bool checkable() const { return !uploaded.isEmpty(); }
        bool as_uploaded() const { return checkable() && running == uploaded; }
    };

    // `image` went to `device` in full, APPLY included.
    void uploaded(const PortInfo &device, const QByteArray &image, Clock::time_point now = Clock::now());
    // `device` was seen gone: its line hung up, its port could not be found, or it did not answer.
    void seen_gone(const PortInfo &device);
    // The ports the system lists now: the device is gone when none of them is it.
    void ports_listed(const QList<PortInfo> &listed);
    // A connect to `device`, which runs `version` (as shown): what it proves, or none. The upload
    // is proved once it restarted: a later connect says nothing more about it. Until then every
    // connect finds that it did not restart.
    std::optional<Proof> connected(const PortInfo &device, const QString &version,
                                   Clock::time_point now = Clock::now());

    // The status bar's line on what a connect found, or none when it found nothing to say.
    static std::optional<QString> status_line(const std::optional<Proof> &proof);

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
