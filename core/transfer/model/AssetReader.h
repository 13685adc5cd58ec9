#pragma once

#include <cstdint>
#include <span>
#include <stop_token>

namespace tandrel::transfer {

// The bytes of one item of content, read front to back. A read may block until the source
// answers; a stop request makes a blocked read give up with a failure instead of a count.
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
