#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel::crypto {

// The process-wide guard of libsodium's initialisation and the secure random source. The
// singleton is created on first use, once per process, and its creation initialises the library.
class Sodium {
public:
    // "libsodium initialization failed" (state error) when the library is not initialised.
    static void ensureInit();

    static std::vector<std::uint8_t> randomBytes(std::size_t count);

private:
    Sodium();
    static const Sodium& instance();
};

} // namespace tandrel::crypto
