#pragma once

#include <cstddef>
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
    explicit CborWriter(std::vector<std::uint8_t>& out) noexcept : out_(&out) {}
    // Keeps nothing and only counts: the exact size of what it would have written, without the
    // bytes.
    CborWriter() noexcept = default;

    void head(int major, std::uint64_t argument);
    void integer(std::int64_t value);
    void text(std::string_view utf8);
    void bytes(std::span<const std::uint8_t> value);
    void null();

    // The bytes a counting writer would have written so far.
    std::size_t counted() const noexcept { return counted_; }

private:
    void put(std::uint8_t byte);
    void put(std::span<const std::uint8_t> bytes);

    std::vector<std::uint8_t>* out_ = nullptr;
    std::size_t counted_ = 0;
};

} // namespace tandrel::wire
