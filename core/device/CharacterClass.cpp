/*
 * Maps one code point to its digit value, asking ICU about decimal digits of any script and
 * matching hexadecimal letters by range.
 */
#include "device/CharacterClass.h"

#include <unicode/uchar.h>

namespace tandrel::device {

int digitValue(char32_t c, int radix) noexcept {
    int value = -1;
    // The range test comes first, so ICU gets only valid code points.
    if (c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) {
        value = u_charDigitValue(static_cast<UChar32>(c));
    } else if (radix == 16) {
        if (c >= U'a' && c <= U'f') {
            value = static_cast<int>(c - U'a') + 10;
        } else if (c >= U'A' && c <= U'F') {
            value = static_cast<int>(c - U'A') + 10;
        } else if (c >= 0xFF41 && c <= 0xFF46) { // fullwidth a..f
            value = static_cast<int>(c - 0xFF41) + 10;
        } else if (c >= 0xFF21 && c <= 0xFF26) { // fullwidth A..F
            value = static_cast<int>(c - 0xFF21) + 10;
        }
    }
    // U+0663 gives 3 in either radix; 'b' gives 11 for radix 16, but for radix 10 value is still
    // -1.
    return value >= 0 && value < radix ? value : -1;
}

} // namespace tandrel::device
