#pragma once

#include "runtime/Failure.h"

namespace tandrel::runtime {

// Text that cannot be written because it is not well-formed UTF-8 (in C++ this is how an unpaired
// UTF-16 surrogate arrives).
class CharacterCodingError : public Failure {
public:
    CharacterCodingError() : Failure("malformed utf-8 text") {}
    std::string_view typeName() const noexcept override { return "CharacterCodingError"; }
};

} // namespace tandrel::runtime
