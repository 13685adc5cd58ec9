#pragma once

#include "runtime/Failure.h"

#include <string_view>

namespace tandrel::device {

// Text that must leave this device as strict UTF-8 (a TXT value, a connect-link name) was not
// well-formed UTF-8. A programming fault on our side, never a reaction to peer input.
class CharacterCodingError : public runtime::Failure {
public:
    CharacterCodingError() : Failure("malformed utf-8 text") {}
    std::string_view typeName() const noexcept override { return "CharacterCodingError"; }
};

} // namespace tandrel::device
