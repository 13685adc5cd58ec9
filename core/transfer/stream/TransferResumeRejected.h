#pragma once

#include "session/TransportException.h"
#include "transfer/model/TransferRejection.h"

namespace tandrel::transfer {

// The sending device refused to resume a paused transfer: "resume was rejected: " + the reason.
class TransferResumeRejected : public session::TransportException {
public:
    explicit TransferResumeRejected(TransferRejection reason);
    std::string_view typeName() const noexcept override { return "TransferResumeRejected"; }

    TransferRejection reason() const noexcept { return reason_; }

private:
    TransferRejection reason_;
};

} // namespace tandrel::transfer
