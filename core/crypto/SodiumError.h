#pragma once

#include "runtime/Failure.h"

#include <string_view>

namespace tandrel::crypto {

// A libsodium call that reported failure other than a refused decryption: the cause of a
// NoiseException, or the failure itself where no Noise rule applies.
class SodiumError : public runtime::Failure {
public:
    using runtime::Failure::Failure;
    std::string_view typeName() const noexcept override { return "SodiumError"; }
};

} // namespace tandrel::crypto
