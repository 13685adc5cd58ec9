#pragma once

#include "session/TransportException.h"

namespace tandrel::transfer {

// The peer gave the transfer up: TransferCancel with its binding, or Bye while its user was asked.
class TransferCancelled : public session::TransportException {
public:
    TransferCancelled() : TransportException("transfer was cancelled") {}
    std::string_view typeName() const noexcept override { return "TransferCancelled"; }
};

} // namespace tandrel::transfer
