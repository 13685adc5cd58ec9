#pragma once

#include "device/DeviceIdentity.h"
#include "transfer/model/TransferManifest.h"
#include "transfer/model/TransferRejection.h"

#include <optional>
#include <string>

namespace tandrel::transfer {

// What this device already holds of an incoming transfer request, asked by the admission with
// the sending device and the manifest it sent: must it be refused, into which folder does it go,
// and may it go on without asking the user again. Holds no state; each answer is computed afresh.
class TransferResumePolicy {
public:
    virtual ~TransferResumePolicy() = default;

    // The request continues a transfer already approved here and may be accepted without asking.
    virtual bool canResume(const device::DeviceIdentity& sender, const TransferManifest& manifest) const = 0;
    // The receive root of the transfer the request continues; none when it continues nothing.
    virtual std::optional<std::string> destination(const device::DeviceIdentity& sender,
                                                   const TransferManifest& manifest) const = 0;
    // The refusal that what is stored demands; none when nothing stored refuses the request.
    virtual std::optional<TransferRejection> rejection(const device::DeviceIdentity& sender,
                                                       const TransferManifest& manifest) const = 0;

protected:
    TransferResumePolicy() = default;
    TransferResumePolicy(const TransferResumePolicy&) = default;
    TransferResumePolicy& operator=(const TransferResumePolicy&) = default;
};

} // namespace tandrel::transfer
