#pragma once

#include "runtime/Failure.h"

#include <stop_token>
#include <string>
#include <utility>

// How a cancelled wait reports: every blocking call of the kit throws CancelledError once its
// stop token is triggered, so a task unwinds with one type whatever it was blocked in. A scope
// does not report a task that ends with it after being stopped.
//
//     runtime::throwIfStopped(stop);   // between steps of a long loop
namespace tandrel::runtime {

class CancelledError : public Failure {
public:
    CancelledError() : Failure("operation was cancelled") {}
    // A cancellation that names what ended the wait.
    explicit CancelledError(std::string message) : Failure(std::move(message)) {}
    std::string_view typeName() const noexcept override { return "CancelledError"; }
};

inline void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw CancelledError();
    }
}

} // namespace tandrel::runtime
