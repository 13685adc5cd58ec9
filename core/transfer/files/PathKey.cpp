/*
 * Reduces a path to a comparison key in two steps, composing accents and then lowering case, so
 * "E" followed by a combining acute and "é" both become "é".
 */
#include "transfer/files/PathKey.h"

#include "transfer/model/UnicodeText.h"

#include <stdexcept>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace tandrel::transfer {

std::string pathKey(std::string_view path) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("unicode normalisation is unavailable");
    }
    // Malformed UTF-8 does not fail here: ICU puts U+FFFD in its place.
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())));
    const auto composed = nfc->normalize(text, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("unicode normalisation failed");
    }
    std::string out;
    composed.toUTF8String(out);
    return unicode::lowerCase(out);
}

} // namespace tandrel::transfer
