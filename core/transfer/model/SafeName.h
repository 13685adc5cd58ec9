#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::transfer {

// Turns any display name into one path segment that common file systems accept: no separators
// or control characters, none of the characters some systems refuse, no trailing dots or
// blanks, no reserved device name, at most 255 UTF-8 bytes with the extension kept.
class SafeName {
public:
    static constexpr std::size_t kMaxBytes = 255;

    SafeName() = delete;

    static std::string file(std::string_view name);

    // The safe form with " (n)" before the extension, for resolving clashes; n must be 1 or more.
    static std::string withSuffix(std::string_view name, std::int32_t n);
};

} // namespace tandrel::transfer
