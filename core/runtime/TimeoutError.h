#pragma once

#include "runtime/Failure.h"

// The expiry of withTimeout (runtime/Timeout.h). It is not a CancelledError: a caller tells a
// time limit that ran out from a cancellation by its owner by type alone. The failure that the
// expiry provoked in the timed work (usually a CancelledError) is kept as the cause.
namespace tandrel::runtime {

class TimeoutError : public Failure {
public:
    explicit TimeoutError(std::exception_ptr cause = nullptr) : Failure("operation timed out", cause) {}
    std::string_view typeName() const noexcept override { return "TimeoutError"; }
};

} // namespace tandrel::runtime
