#pragma once

#include "crypto/SodiumPlatform.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tandrel::crypto {

// An incremental 32-byte BLAKE2b digest for data that arrives in pieces. Open from construction
// until finish or close; it never reopens. Destroying an open stream releases its state.
class Blake2b256Stream {
public:
    Blake2b256Stream();
    ~Blake2b256Stream();
    Blake2b256Stream(const Blake2b256Stream&) = delete;
    Blake2b256Stream& operator=(const Blake2b256Stream&) = delete;
    Blake2b256Stream(Blake2b256Stream&& other) noexcept;
    Blake2b256Stream& operator=(Blake2b256Stream&& other) noexcept;

    void update(std::span<const std::uint8_t> data);
    // The digest of everything added; the stream is closed afterwards, even when this fails.
    std::vector<std::uint8_t> finish();
    void close() noexcept;

private:
    SodiumPlatform::HashState& open();

    SodiumPlatform::HashState* state_ = nullptr;
};

} // namespace tandrel::crypto
