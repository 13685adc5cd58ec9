#include "crypto/Sodium.h"

#include "crypto/SodiumPlatform.h"
#include "runtime/Failure.h"

namespace tandrel::crypto {

Sodium::Sodium() {
    SodiumPlatform::initialize();
}

const Sodium& Sodium::instance() {
    // A function-local static is created once, under the language's own once-only guard.
    static const Sodium sodium;
    return sodium;
}

void Sodium::ensureInit() {
    instance();
    if (!SodiumPlatform::initialized()) {
        throw runtime::StateError("libsodium initialization failed");
    }
}

std::vector<std::uint8_t> Sodium::randomBytes(std::size_t count) {
    ensureInit();
    return SodiumPlatform::randomBytes(count);
}

} // namespace tandrel::crypto
