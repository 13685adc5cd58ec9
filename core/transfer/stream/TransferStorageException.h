#pragma once

#include "runtime/Failure.h"
#include "transfer/model/TransferFailure.h"

#include <exception>
#include <string>

namespace tandrel::transfer {

// The one failure a receive sink raises for a storage problem: NO_SPACE when the volume is full,
// IO_ERROR for every other file failure. The receiver turns it into the failure of one entry
// where the protocol allows; elsewhere it ends the job with `reason`.
class TransferStorageException : public runtime::Failure {
public:
    TransferStorageException(TransferFailure reason, std::string message, std::exception_ptr cause = nullptr)
        : Failure(std::move(message), std::move(cause)), reason_(reason) {}

    TransferFailure reason() const noexcept { return reason_; }
    std::string_view typeName() const noexcept override { return "TransferStorageException"; }

private:
    TransferFailure reason_;
};

} // namespace tandrel::transfer
