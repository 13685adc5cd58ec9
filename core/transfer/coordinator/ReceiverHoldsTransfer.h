#pragma once

#include "transfer/stream/TransferResumeRejected.h"

namespace tandrel::transfer {

// The receiving device answered a resumed send that it is busy, and the transfer is one it had
// approved: it holds the transfer paused itself (its user paused it, or it restarted), and only a
// resume there goes on with it. The mirror of a sender's refusal of a receiver's resume.
class ReceiverHoldsTransfer : public TransferResumeRejected {
public:
    ReceiverHoldsTransfer() : TransferResumeRejected(TransferRejection::BUSY) {}
    std::string_view typeName() const noexcept override { return "ReceiverHoldsTransfer"; }
};

} // namespace tandrel::transfer
