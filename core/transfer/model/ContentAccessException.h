#pragma once

#include "runtime/Failure.h"
#include "transfer/model/ContentAccessFailure.h"

#include <exception>
#include <string>

namespace tandrel::transfer {

// Raised by content readers: why the content cannot be read, with a fixed message of the reader.
class ContentAccessException : public runtime::Failure {
public:
    ContentAccessException(ContentAccessFailure reason, std::string message, std::exception_ptr cause = nullptr)
        : Failure(std::move(message), std::move(cause)), reason_(reason) {}

    ContentAccessFailure reason() const noexcept { return reason_; }
    std::string_view typeName() const noexcept override { return "ContentAccessException"; }

private:
    ContentAccessFailure reason_;
};

} // namespace tandrel::transfer
