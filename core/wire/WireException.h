#pragma once

#include "runtime/Failure.h"
#include "wire/ErrorCode.h"

#include <exception>
#include <optional>
#include <string>

namespace tandrel::wire {

// The one failure type of the wire layer. The message is optional and never made up from the
// code: a failure raised without one has none (what() is then empty).
class WireException : public runtime::Failure {
public:
    explicit WireException(ErrorCode code, std::optional<std::string> message = std::nullopt,
                           std::exception_ptr cause = nullptr);

    ErrorCode code() const noexcept { return code_; }
    bool hasMessage() const noexcept { return hasMessage_; }

    std::string_view typeName() const noexcept override { return "WireException"; }

private:
    ErrorCode code_;
    bool hasMessage_;
};

} // namespace tandrel::wire
