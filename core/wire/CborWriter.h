#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tandrel::wire {

// Appends CBOR items in the one form this system writes: shortest heads, definite lengths, no
// tags, no floating point. Text passed here is written as given; record texts go through
// WireStringSerializer first.
class CborWriter {
public:
    explicit CborWriter(std::vector<std::uint8_t>& out) noexcept : out_(out) {}

    void head(int major, std::uint64_t argument);
    void integer(std::int64_t value);
    void text(std::string_view utf8);
    void bytes(std::span<const std::uint8_t> value);
    void null();

private:
    std::vector<std::uint8_t>& out_;
};

} // namespace tandrel::wire
