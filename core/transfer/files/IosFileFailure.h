#pragma once

#include "runtime/Failure.h"

#include <string>
#include <string_view>

namespace tandrel::transfer {

// A failed file call of the rooted file layer: the errno the call left (Linux numbers; callers
// compare it with the errno names, never with literal numbers) or a fixed errno for the layer's
// own refusals, and a short word naming the step. The word is kept only in the message.
class IosFileFailure : public runtime::Failure {
public:
    IosFileFailure(int code, std::string_view operation)
        : Failure("file " + std::string(operation) + " failed (errno " + std::to_string(code) + ")"), code_(code) {}

    int code() const noexcept { return code_; }
    std::string_view typeName() const noexcept override { return "IosFileFailure"; }

private:
    int code_;
};

// An exclusive creation or a publication found its name taken; nothing was replaced.
class IosFileCollision : public runtime::Failure {
public:
    IosFileCollision() : Failure("file already exists") {}
    std::string_view typeName() const noexcept override { return "IosFileCollision"; }
};

} // namespace tandrel::transfer
