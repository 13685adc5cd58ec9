#pragma once

#include "runtime/Failure.h"

namespace tandrel::wire {

// A body that breaks a reading rule (wrong kind, missing field, unknown name, value out of range,
// bytes left over). The codec wraps it into its "malformed body for type" failure.
class BodyReadError : public runtime::Failure {
public:
    using Failure::Failure;
    std::string_view typeName() const noexcept override { return "BodyReadError"; }
};

} // namespace tandrel::wire
