/*
 * Passes an absent message to the base as an empty text; hasMessage_ keeps the two apart.
 */
#include "wire/WireException.h"

#include <utility>

namespace tandrel::wire {

WireException::WireException(ErrorCode code, std::optional<std::string> message, std::exception_ptr cause)
    : runtime::Failure(message.value_or(std::string()), std::move(cause)), code_(code),
      hasMessage_(message.has_value()) {}

} // namespace tandrel::wire
