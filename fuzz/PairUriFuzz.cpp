// Pairing links: a parse gives a usable host, port and key or ends in one of the pairing link's
// own refusals; the link escapes decode what they encode, and encoding leaves only unreserved
// bytes and upper-case escapes.
#include "FuzzCheck.h"
#include "LinkChecks.h"
#include "runtime/Text.h"
#include "session/PairUri.h"
#include "session/PairUriException.h"

#include <cstddef>
#include <cstdint>
#include <string>

using tandrel::fuzz::require;
using tandrel::session::PairUri;

namespace {

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool upperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tandrel::fuzz::textOf(data, size);
    if (const auto fault = tandrel::device::links::pairingFault(text)) {
        tandrel::fuzz::fail("a pairing text parses soundly or is refused as documented", *fault);
    }

    const std::string encoded = PairUri::encode(text);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            require(i + 2 < encoded.size() && upperHex(encoded[i + 1]) && upperHex(encoded[i + 2]),
                    "an escape is % and two upper-case hex digits");
            i += 2;
        } else {
            require(unreserved(encoded[i]), "only unreserved bytes stay unescaped");
        }
    }
    try {
        const std::string decoded = PairUri::decode(encoded);
        // Ill-formed UTF-8 is replaced before it is escaped, never escaped byte by byte.
        require(decoded == tandrel::runtime::sanitizeUtf8(text), "decoding reverses encoding");
    } catch (const tandrel::runtime::Failure& failure) {
        tandrel::fuzz::unexpected("decoding an encoded text", failure);
    }
    try {
        PairUri::decode(text);
    } catch (const tandrel::session::BadUri&) {
    } catch (const tandrel::runtime::Failure& failure) {
        tandrel::fuzz::unexpected("decode", failure);
    }
    return 0;
}
