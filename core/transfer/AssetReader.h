#pragma once

#include <cstdint>
#include <span>
#include <stop_token>

namespace tandrel::transfer {

// The bytes of one piece of content, read front to back. Reads block; a stop request ends a
// blocked read with the runtime's cancellation.
class AssetReader {
public:
    virtual ~AssetReader() = default;

    // Places up to `length` bytes into `buffer` from `offset` and returns how many (1 to `length`);
    // -1 at the end of the content, 0 only when `length` is 0.
    virtual std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                              std::stop_token stop) = 0;

    // Releases what the reader holds. Callers close every reader they opened, also after a failure.
    virtual void close() = 0;
};

} // namespace tandrel::transfer
