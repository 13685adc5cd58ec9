/*
 * Hands out in-memory content piece by piece, advancing a position by what each read copied.
 */
#include "transfer/model/InlineAssetReader.h"

#include "runtime/Failure.h"

#include <algorithm>

namespace tandrel::transfer {

std::int32_t InlineAssetReader::read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                                     std::stop_token) {
    if (closed_) {
        throw runtime::StateError("reader is closed");
    }
    // Subtracting in 64 bits avoids overflow in offset + length: with 10 bytes and length 4,
    // offset 6 passes and 7 fails.
    if (offset < 0 || length < 0 ||
        static_cast<std::int64_t>(offset) > static_cast<std::int64_t>(buffer.size()) - length) {
        throw runtime::ArgumentError("invalid read range");
    }
    if (length == 0) {
        return 0;
    }
    // An empty request at the end has already returned 0, not -1.
    if (position_ == content_.size()) {
        return -1;
    }
    const std::size_t count = std::min(static_cast<std::size_t>(length), content_.size() - position_);
    std::copy_n(content_.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer.begin() + offset);
    position_ += count;
    return static_cast<std::int32_t>(count);
}

} // namespace tandrel::transfer
