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
    // How many bytes were added.
    std::uint64_t added() const noexcept { return added_; }
    // The digest of everything added so far; the stream stays open for more.
    std::vector<std::uint8_t> digestSoFar() const;
    // The digest of everything added; the stream is closed afterwards, even when this fails.
    std::vector<std::uint8_t> finish();
    void close() noexcept;

private:
    SodiumPlatform::HashState& open() const;

    SodiumPlatform::HashState* state_ = nullptr;
    std::uint64_t added_ = 0;
};

} // namespace tandrel::crypto
