/*
 * Judges whether a text can be a connection host, answering with a bool instead of an exception.
 * The UTF-8 input is decoded to code points, held to a length limit and a set of forbidden
 * characters, and then passed to exactly one syntax check. A colon selects IPv6, digits and dots
 * alone select IPv4, and everything else must be a DNS name; a text that fails its check is not
 * tried as another form. The checks share one splitter that keeps empty parts, and the IPv6 check
 * reuses the IPv4 one for an embedded dotted address.
 */
#include "device/ConnectionHost.h"

#include "device/CanonicalDecimal.h"
#include "device/CharacterClass.h"
#include "runtime/Text.h"
#include "transfer/model/UnicodeText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tandrel::device {

namespace {

constexpr std::size_t kMaxHostLength = 253; // a full DNS name in text form
constexpr std::size_t kMaxLabelLength = 63; // one DNS label
constexpr std::size_t kMaxGroupLength = 4;  // hexadecimal digits of one IPv6 group
constexpr int kIpv6Groups = 8;

// Keeps empty parts, so "a..b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into the caller's text and must not outlive it.
std::vector<std::u32string_view> split(std::u32string_view text, char32_t separator) {
    std::vector<std::u32string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::u32string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

bool isAsciiDigit(char32_t c) noexcept {
    return c >= U'0' && c <= U'9';
}

bool isAsciiLetter(char32_t c) noexcept {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// "%" is left out because it introduces an IPv6 zone. Brackets are refused because a host is held
// without them.
bool forbiddenInHost(char32_t c) noexcept {
    return isControl(c) || runtime::isWhiteSpace(c) || c == U'/' || c == U'?' || c == U'#' || c == U'@' || c == U'\\' ||
           c == U'[' || c == U']';
}

std::size_t utf16Units(std::u32string_view text) noexcept {
    std::size_t units = 0;
    for (char32_t c : text) {
        // A code point above U+FFFF takes a surrogate pair in UTF-16, so it counts as two units.
        units += c > 0xFFFF ? 2 : 1;
    }
    return units;
}

bool ipv4Chars(std::u32string_view text) {
    const auto parts = split(text, U'.');
    if (parts.size() != 4) {
        return false;
    }
    return std::all_of(parts.begin(), parts.end(), [](std::u32string_view part) {
        // Must come before the narrowing to char below: U+0131 cut to one byte would be 0x31, the
        // digit "1".
        if (!std::all_of(part.begin(), part.end(), isAsciiDigit)) {
            return false;
        }
        const std::string ascii(part.begin(), part.end());
        return readCanonicalDecimal(ascii, 255).has_value();
    });
}

std::size_t countOverlapping(std::u32string_view text, std::u32string_view needle) {
    std::size_t count = 0;
    // Moves on by one character, not by the needle's length, so ":::" counts as two "::".
    for (std::size_t at = text.find(needle); at != std::u32string_view::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

bool ipv6(std::u32string_view host) {
    // Only one "%" is allowed. For "fe80::1%eth0" the parts are the address "fe80::1" and the zone
    // "eth0"; an empty zone is refused.
    const auto zoneParts = split(host, U'%');
    if (zoneParts.size() > 2) {
        return false;
    }
    if (zoneParts.size() == 2) {
        const std::u32string_view zone = zoneParts[1];
        if (zone.empty() || !std::all_of(zone.begin(), zone.end(), [](char32_t c) {
                return transfer::unicode::isLetter(c) || transfer::unicode::isDigit(c) || c == U'_' || c == U'.' ||
                       c == U'-';
            })) {
            return false;
        }
    }
    const std::u32string_view address = zoneParts[0];
    if (address.find(U":::") != std::u32string_view::npos) {
        return false;
    }
    const std::size_t compressions = countOverlapping(address, U"::");
    if (compressions > 1) {
        return false;
    }
    // A lone colon at either end has to be caught here, because the empty piece it leaves is
    // erased below and ":1:2" would then look like "1:2".
    if (address.starts_with(U':') && !address.starts_with(U"::")) {
        return false;
    }
    if (address.ends_with(U':') && !address.ends_with(U"::")) {
        return false;
    }
    std::vector<std::u32string_view> pieces = split(address, U':');
    // The empty pieces come from "::", whose validity is settled above; what remains is the groups
    // actually written.
    std::erase_if(pieces, [](std::u32string_view piece) { return piece.empty(); });
    int groups = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::u32string_view piece = pieces[i];
        if (piece.find(U'.') != std::u32string_view::npos) {
            if (i + 1 != pieces.size() || !ipv4Chars(piece)) {
                return false;
            }
            groups += 2;
        } else {
            const std::size_t units = utf16Units(piece);
            if (units < 1 || units > kMaxGroupLength ||
                !std::all_of(piece.begin(), piece.end(), [](char32_t c) { return digitValue(c, 16) >= 0; })) {
                return false;
            }
            groups += 1;
        }
    }
    // "::" must stand for at least one group, so at most seven may be written beside it; without
    // it all eight are needed. "::" alone has zero groups and passes.
    return compressions == 1 ? groups < kIpv6Groups : groups == kIpv6Groups;
}

bool dnsName(std::u32string_view host) {
    // One trailing dot marks a fully qualified name and is dropped. "host.." still ends in an
    // empty label and is refused, as is "." alone.
    if (host.ends_with(U'.')) {
        host.remove_suffix(1);
    }
    const auto labels = split(host, U'.');
    return std::all_of(labels.begin(), labels.end(), [](std::u32string_view label) {
        return !label.empty() && label.size() <= kMaxLabelLength && label.front() != U'-' && label.back() != U'-' &&
               std::all_of(label.begin(), label.end(),
                           [](char32_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == U'-'; });
    });
}

} // namespace

bool ipv4(std::string_view text) {
    return ipv4Chars(runtime::decodeUtf8(text));
}

bool validConnectionHost(std::string_view host) {
    // Ill-formed UTF-8 decodes to U+FFFD, which no branch below accepts.
    const std::u32string chars = runtime::decodeUtf8(host);
    // Counted over the whole text, so an IPv6 zone or a trailing dot uses up part of the 253
    // units.
    const std::size_t units = utf16Units(chars);
    if (units < 1 || units > kMaxHostLength) {
        return false;
    }
    if (std::any_of(chars.begin(), chars.end(), forbiddenInHost)) {
        return false;
    }
    const std::u32string_view text = chars;
    if (text.find(U':') != std::u32string_view::npos) {
        return ipv6(text);
    }
    if (std::all_of(text.begin(), text.end(), [](char32_t c) { return isAsciiDigit(c) || c == U'.'; })) {
        return ipv4Chars(text);
    }
    return dnsName(text);
}

} // namespace tandrel::device
