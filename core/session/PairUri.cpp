/*
 * Reads, checks and writes the parts of a pairing link. The parser splits the text into fields,
 * decodes them in turn and hands the results to the constructor, whose host, port-range and
 * key-size checks thus also hold for objects built directly. The first check to fail decides the
 * exception: version, host escapes, port digits, key, name, then the constructor's own.
 */
#include "session/PairUri.h"

#include "crypto/Base64.h"
#include "crypto/SecretKey.h"
#include "device/CharacterClass.h"
#include "runtime/Hashing.h"
#include "runtime/Text.h"
#include "session/LinkQuery.h"
#include "session/PairUriException.h"

#include <algorithm>
#include <map>
#include <optional>

namespace tandrel::session {

namespace {

// The key travels as URL-safe Base64 without "=" fill: 43 characters carry 258 bits, of which the
// last 2 are spare and must be zero.
constexpr std::size_t kKeyTextLength = 43;
constexpr auto kKeyVariant = crypto::Base64::Variant::URL_SAFE_NO_PADDING;
// A longer digit run cannot be a port; stop reading before the value can overflow.
constexpr std::int64_t kLenientIntLimit = std::int64_t{1} << 32;

// An optional sign, then decimal digits of any script; nullopt for anything else or a value
// outside 32 bits.
std::optional<std::int32_t> readLenientInt(std::string_view text) {
    // Works on code points, so that a digit outside ASCII is one element rather than several
    // bytes.
    const std::u32string chars = runtime::decodeUtf8(text);
    std::size_t i = 0;
    bool negative = false;
    if (!chars.empty() && (chars[0] == U'+' || chars[0] == U'-')) {
        negative = chars[0] == U'-';
        i = 1;
    }
    // Empty text or a lone sign has no digits.
    if (i == chars.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; i < chars.size(); ++i) {
        const int digit = device::digitValue(chars[i], 10);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        // Checked after each digit, so the next multiplication starts from at most 2^32 and fits
        // in 64 bits. Leading zeros do no harm: "00080" gives 80.
        if (value > kLenientIntLimit) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

bool validHost(std::string_view host) {
    // none_of is true for an empty range, so an empty host needs its own test.
    if (host.empty()) {
        return false;
    }
    const std::u32string chars = runtime::decodeUtf8(host);
    return std::none_of(chars.begin(), chars.end(),
                        [](char32_t c) { return runtime::isWhiteSpace(c) || device::isControl(c); });
}

bool isUnreserved(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

PairUri::PairUri(std::string host, std::int32_t port, std::span<const std::uint8_t> psk, std::string name)
    : host_(std::move(host)), port_(port), name_(std::move(name)) {
    if (!validHost(host_)) {
        throw BadHost();
    }
    if (port_ < 1 || port_ > 65535) {
        throw BadPort();
    }
    if (psk.size() != kKeySize) {
        throw BadPsk();
    }
    // Copied last: when a constructor throws, the destructor that wipes the key does not run, so
    // no key bytes may be stored before every check has passed.
    std::copy(psk.begin(), psk.end(), key_.begin());
}

PairUri::~PairUri() {
    crypto::wipe(key_);
}

PairUri PairUri::parse(std::string_view text) {
    if (!text.starts_with(kPrefix) || text.find('#') != std::string_view::npos) {
        throw BadUri();
    }
    std::map<std::string_view, std::string_view> fields;
    for (const auto& field : splitLinkQuery(text)) {
        // A field that could not be split and a repeated key both end here; emplace returns false
        // for a key already present.
        if (!field || !fields.emplace(field->key, field->value).second) {
            throw BadUri();
        }
    }
    const auto required = [&fields](std::string_view key) {
        const auto found = fields.find(key);
        if (found == fields.end()) {
            throw MissingParam(std::string(key));
        }
        return found->second;
    };

    // Compared as raw text, so an escaped "%31" is not version 1.
    if (required("v") != "1") {
        throw BadVersion();
    }
    std::string host;
    try {
        // A broken escape in the host is reported as a bad host, while a missing host still leaves
        // as MissingParam, which is not a BadUri.
        host = decode(required("h"));
    } catch (const BadUri&) {
        throw BadHost();
    }
    const std::optional<std::int32_t> port = readLenientInt(required("p"));
    if (!port) {
        throw BadPort();
    }
    const std::string_view keyText = required("s");
    if (keyText.size() != kKeyTextLength) {
        throw BadPsk();
    }
    // The decoder refuses non-zero spare bits, so the text is the one form of its key.
    std::optional<std::vector<std::uint8_t>> key = crypto::Base64::decode(keyText, kKeyVariant);
    if (!key) {
        throw BadPsk();
    }
    // Wipes the decoded key on every way out, including a name that fails to decode; the returned
    // object has its own copy by then.
    const crypto::WipeOnExit wiping(*key);
    std::string name = decode(required("n"));
    return PairUri(std::move(host), *port, *key, std::move(name));
}

std::string PairUri::encode(std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const std::string bytes = runtime::sanitizeUtf8(text);
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (isUnreserved(c)) {
            out.push_back(c);
        } else {
            // Unsigned first, because a negative char would give a wrong index when shifted. The
            // two bytes of "é", C3 and A9, become "%C3%A9".
            const auto b = static_cast<std::uint8_t>(c);
            out.push_back('%');
            out.push_back(kHexDigits[b >> 4]);
            out.push_back(kHexDigits[b & 0x0F]);
        }
    }
    return out;
}

std::string PairUri::decode(std::string_view text) {
    const std::string bytes = runtime::sanitizeUtf8(text);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            out.push_back(bytes[i]);
            continue;
        }
        // An escape needs three bytes counting the "%"; "%4" at the end has two and is refused.
        if (bytes.size() - i < 3) {
            throw BadUri();
        }
        const auto byte = runtime::unhex(std::string_view(bytes).substr(i + 1, 2));
        if (!byte) {
            throw BadUri();
        }
        out.push_back(static_cast<char>(byte->front()));
        i += 2;
    }
    // Tested on the whole result, since one character may span several escapes: "%C3%A9" passes,
    // "%C3" alone does not.
    if (!runtime::isValidUtf8(out)) {
        throw BadUri();
    }
    return out;
}

// Mixes in the same four fields that the defaulted equality compares, so equal links have equal
// hashes.
std::size_t PairUri::hash() const noexcept {
    std::size_t seed = 0;
    seed = runtime::hashCombine(seed, host_);
    seed = runtime::hashCombine(seed, port_);
    seed = runtime::hashCombine(seed, name_);
    for (std::uint8_t b : key_) {
        seed = runtime::hashCombine(seed, b);
    }
    return seed;
}

std::string PairUri::toString() const {
    return "PairUri(host=" + host_ + ", port=" + std::to_string(port_) + ", key=redacted)";
}

std::ostream& operator<<(std::ostream& out, const PairUri& uri) {
    return out << uri.toString();
}

} // namespace tandrel::session
