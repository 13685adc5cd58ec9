#pragma once

#include "runtime/Failure.h"

#include <string>

namespace tandrel::transfer {

// A data phase found the peer breaking the protocol; the text is fixed and stays local (the peer
// only ever gets Error PROTOCOL_ERROR).
class ProtocolViolation : public runtime::Failure {
public:
    explicit ProtocolViolation(std::string message) : Failure(std::move(message)) {}
    std::string_view typeName() const noexcept override { return "ProtocolViolation"; }
};

} // namespace tandrel::transfer
