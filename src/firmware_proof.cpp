#include "firmware_proof.h"

#include "firmware_header.h"
#include "port_identity.h"

#include <utility>

void FirmwareProof::uploaded(const PortInfo &device, const QByteArray &image, Clock::time_point now)
{
    // The text is empty when there is no header.
    upload_ = Upload{device, firmware_header::parse(image.left(firmware_header::READ_SIZE)).text, now};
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
    return Proof{version, std::exchange(upload_, std::nullopt)->version};
}
