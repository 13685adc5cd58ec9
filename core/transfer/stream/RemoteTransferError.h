#pragma once

#include "runtime/Failure.h"
#include "wire/ErrorCode.h"

namespace tandrel::transfer {

// The peer ended a data phase with Error: "remote transfer error: " + the code's name.
class RemoteTransferError : public runtime::Failure {
public:
    explicit RemoteTransferError(wire::ErrorCode code);
    std::string_view typeName() const noexcept override { return "RemoteTransferError"; }

    wire::ErrorCode code() const noexcept { return code_; }

private:
    wire::ErrorCode code_;
};

} // namespace tandrel::transfer
