/*
 * Reads a number digit by digit and gives up at the first sign that the text is not canonical or
 * exceeds the limit.
 */
#include "device/CanonicalDecimal.h"

namespace tandrel::device {

std::optional<std::int64_t> readCanonicalDecimal(std::string_view text, std::int64_t max) noexcept {
    // "0" passes, while "" and "07" do not.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // With max 255, "256" goes through 2 and 25, then stops at 256.
        value = value * 10 + (c - '0');
        if (value > max) { // also stops long digit runs before they overflow
            return std::nullopt;
        }
    }
    return value;
}

} // namespace tandrel::device
