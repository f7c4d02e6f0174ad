#include "firmware_proof.h"

#include "firmware_header.h"
#include "port_identity.h"
#include "status_texts.h"

#include <utility>

void FirmwareProof::uploaded(const PortInfo &device, const QByteArray &image, Clock::time_point now)
{
    // The text is empty when there is no header.
    upload_ = Upload{device, firmware_header::parse(image.left(firmware_header::READ_SIZE)).text, now};
}

void FirmwareProof::seen_gone(const PortInfo &device)
{
    if (upload_ && port_identity::same_device(upload_->device, device))
        upload_->gone = true;
}

void FirmwareProof::ports_listed(const QList<PortInfo> &listed)
{
    if (upload_ && port_identity::ports_of(upload_->device, listed).isEmpty())
        upload_->gone = true;
}

std::optional<FirmwareProof::Proof> FirmwareProof::connected(const PortInfo &device, const QString &version,
                                                             Clock::time_point now)
{
    if (!upload_)
        return std::nullopt;
    if (now - upload_->at > PROOF_WINDOW) {
        upload_.reset();
        return std::nullopt;
    }
    // Another device in between leaves the upload to be proved.
    if (!port_identity::same_device(upload_->device, device))
        return std::nullopt;
    // It answers as it did before the upload: a version that matches was there already, or was
    // written without being installed.
    if (!upload_->gone)
        return Proof{version, upload_->version, false};
    return Proof{version, std::exchange(upload_, std::nullopt)->version};
}

std::optional<QString> FirmwareProof::status_line(const std::optional<Proof> &proof)
{
    if (!proof)
        return std::nullopt;
    if (!proof->restarted)
        return status_texts::did_not_restart(proof->running);
    if (!proof->checkable())
        return std::nullopt;
    return proof->as_uploaded() ? status_texts::running_as_uploaded(proof->running)
                                : status_texts::runs_other_version(proof->running, proof->uploaded);
}
