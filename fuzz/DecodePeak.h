#pragma once

#include "FuzzCheck.h"
#include "wire/MsgCodec.h"

#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tandrel::fuzz {

// The most memory one decode holds at once beyond what was live before it, counted by the
// sanitizer's allocation hooks. A fuzz target runs on one thread, so plain counters do.
class DecodePeak {
public:
    // What a decode may hold whatever the message: the message object and the codec's bookkeeping.
    static constexpr std::size_t kFixedCost = 4'096;
    static constexpr std::size_t kRefused = 12;  // times the message, for a refused decode
    static constexpr std::size_t kAccepted = 16; // times the message, for an accepted one

    // Decodes, checking the bound on the way out whether the message was accepted or refused.
    // The bounds catch a decode whose cost grows with what a peer declares rather than with what
    // it sent; they are not yet the 4 times of a refused decode that the reader aims for. The
    // largest cost known is ill-formed text: it is widened to 32-bit characters and re-encoded
    // with three bytes for each bad byte, then copied into the field, some 10 times the text at
    // its peak for a 9 MiB message. An accepted message adds what its model holds, up to 8 times
    // the message for the smallest valid entries.
    static std::shared_ptr<const wire::Msg> decode(std::span<const std::uint8_t> message) {
        install();
        live_ = 0;
        peak_ = 0;
        counting_ = true;
        std::shared_ptr<const wire::Msg> decoded;
        try {
            decoded = wire::MsgCodec::instance().decode(message);
        } catch (...) {
            counting_ = false;
            requireWithin(kRefused, message.size());
            throw;
        }
        counting_ = false;
        requireWithin(kAccepted, message.size());
        return decoded;
    }

private:
    static void requireWithin(std::size_t times, std::size_t size) {
        require(peak_ <= times * size + kFixedCost, "a decode holds a bounded multiple of its message",
                std::to_string(peak_) + " bytes at peak for " + std::to_string(size));
    }

    static void install() {
        static const bool installed = [] {
            __sanitizer_install_malloc_and_free_hooks(&allocated, &freed);
            return true;
        }();
        (void)installed;
    }

    static void allocated(const volatile void*, std::size_t size) {
        if (counting_) {
            live_ += static_cast<std::ptrdiff_t>(size);
            if (live_ > 0 && static_cast<std::size_t>(live_) > peak_) {
                peak_ = static_cast<std::size_t>(live_);
            }
        }
    }

    static void freed(const volatile void* pointer) {
        if (counting_ && pointer != nullptr) {
            live_ -= static_cast<std::ptrdiff_t>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
        }
    }

    static inline bool counting_ = false;
    static inline std::ptrdiff_t live_ = 0;
    static inline std::size_t peak_ = 0;
};

} // namespace tandrel::fuzz
