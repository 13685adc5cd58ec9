#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::transfer {

// Turns any display name into one path segment that common file systems accept: no separators
// or control characters, none of the characters some systems refuse, nothing invisible that
// reorders or hides part of the name, no trailing dots or blanks, no reserved device name, at
// most 255 UTF-8 bytes with the extension kept. The sender names its entries with it and the
// receiver names what it saves with it, so both sides agree on every name.
class SafeName {
public:
    static constexpr std::size_t kMaxBytes = 255;

    SafeName() = delete;

    static std::string file(std::string_view name);

    // The safe form with " (n)" before the extension, for resolving clashes; n must be 1 or more.
    static std::string withSuffix(std::string_view name, std::int32_t n);
};

} // namespace tandrel::transfer
