#pragma once

#include "wire/Guide.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tandrel::wire {

// Proves that a received body begins with one well-formed CBOR item within fixed limits before
// any reader sees it. Strings are passed over, never read; only the keys of a guided record are
// decoded, to find the field they name. Every refusal is WireException PROTOCOL_ERROR
// "malformed body: " + reason. Bytes after the item are left to the reader.
class BodyScanner {
public:
    static constexpr int kMaxDepth = 16;               // levels of nesting below the body
    static constexpr int kMaxIndefiniteChunks = 1'024; // chunks in one indefinite-length string

    BodyScanner(std::span<const std::uint8_t> bytes, std::size_t pos) noexcept : bytes_(bytes), pos_(pos) {}

    // Checks the one item at the position and moves past it.
    void scanItem(int depth, const Guide* guide);

    std::size_t position() const noexcept { return pos_; }

private:
    void scanIndefinite(int major, int depth, const Guide* guide);
    void scanEntry(int depth, const Guide* guide);
    const Guide* fieldAt(const Guide* guide, std::size_t keyPosition) const;
    std::int64_t argument(int info);
    std::int64_t count(std::int64_t n, int perItem);
    void skip(std::int64_t n);
    bool atBreak();
    std::int64_t read(int width);
    std::uint8_t next();
    std::size_t remaining() const noexcept { return bytes_.size() - pos_; }
    [[noreturn]] static void malformed(std::string_view reason);

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
};

} // namespace tandrel::wire
