#pragma once

#include "runtime/Failure.h"

namespace tandrel::transfer {

// Text that is not well-formed UTF-8 (such as an encoded lone surrogate) where strict UTF-8 is required.
class CharacterCodingError : public runtime::Failure {
public:
    CharacterCodingError() : Failure("malformed input") {}
    std::string_view typeName() const noexcept override { return "CharacterCodingError"; }
};

} // namespace tandrel::transfer
