#pragma once

#include "runtime/Failure.h"

namespace tandrel::transfer {

// The receiving device answered a resumed send that it is busy, and the transfer is one it had
// approved: it holds the transfer paused itself (its user paused it, or it restarted), and only a
// resume there goes on with it.
class ReceiverHoldsTransfer : public runtime::Failure {
public:
    ReceiverHoldsTransfer() : runtime::Failure("receiver holds the transfer") {}
    std::string_view typeName() const noexcept override { return "ReceiverHoldsTransfer"; }
};

} // namespace tandrel::transfer
