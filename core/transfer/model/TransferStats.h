/*
 * Holds four counters as an immutable value that can be compared and hashed. A caller changes a
 * counter by taking the copy a with method returns; the original keeps its values.
 */
#pragma once

#include "runtime/Hashing.h"

#include <cstdint>
#include <functional>

namespace tandrel::transfer {

// The counters of one send over the older asset stream. Unchecked: they only report.
class TransferStats {
public:
    // Three neighbouring parameters share one type, so swapped arguments compile without
    // complaint; the braces in the with methods rely on this order too.
    constexpr TransferStats(std::int32_t sent, std::int32_t skipped, std::int32_t failed, std::int64_t bytes) noexcept
        : sent_(sent), skipped_(skipped), failed_(failed), bytes_(bytes) {}

    constexpr std::int32_t sent() const noexcept { return sent_; }
    constexpr std::int32_t skipped() const noexcept { return skipped_; }
    constexpr std::int32_t failed() const noexcept { return failed_; }
    constexpr std::int64_t bytes() const noexcept { return bytes_; }

    // Copies with one counter replaced.
    constexpr TransferStats withSent(std::int32_t sent) const noexcept { return {sent, skipped_, failed_, bytes_}; }
    constexpr TransferStats withSkipped(std::int32_t skipped) const noexcept {
        return {sent_, skipped, failed_, bytes_};
    }
    // From (3, 1, 0, 4096), withFailed(2) gives (3, 1, 2, 4096).
    constexpr TransferStats withFailed(std::int32_t failed) const noexcept { return {sent_, skipped_, failed, bytes_}; }
    constexpr TransferStats withBytes(std::int64_t bytes) const noexcept { return {sent_, skipped_, failed_, bytes}; }

    constexpr bool operator==(const TransferStats&) const noexcept = default;

private:
    std::int32_t sent_;
    std::int32_t skipped_;
    std::int32_t failed_;
    std::int64_t bytes_;
};

} // namespace tandrel::transfer

template <> struct std::hash<tandrel::transfer::TransferStats> {
    std::size_t operator()(const tandrel::transfer::TransferStats& stats) const noexcept {
        using tandrel::runtime::hashCombine;
        // Each counter that operator== compares goes into the hash. A counter added to the class
        // belongs here too, or values differing only in it will collide.
        std::size_t h = std::hash<std::int32_t>{}(stats.sent());
        h = hashCombine(h, stats.skipped());
        h = hashCombine(h, stats.failed());
        return hashCombine(h, stats.bytes());
    }
};
