/*
 * Turns a second launch's bytes into URLs and back, and decides for one link whether the user is
 * asked. Reader and writer share the blank trimming and the size limit, so they agree on where a
 * hand-off ends. The reader keeps nothing between calls: it starts at the first byte each time, so
 * its caller passes everything received so far.
 */
#include "desktop/shell/OutsideLinks.h"

#include "device/CharacterClass.h"
#include "device/ConnectionTarget.h"
#include "runtime/Text.h"

#include <exception>

namespace tandrel::ios {
namespace {

bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool shownAsIs(char32_t c) noexcept {
    const bool separator = c == 0x2028 || c == 0x2029;
    const bool bidi =
        c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    return !device::isControl(c) && !separator && !bidi;
}

} // namespace

UrlHandoff readUrlHandoff(std::string_view bytes) {
    UrlHandoff handoff;
    for (std::size_t start = 0, end = bytes.find('\n'); end != std::string_view::npos;
         start = end + 1, end = bytes.find('\n', start)) {
        // The line feed counts towards the limit: at index 65535 it ends a hand-off of exactly
        // 65536 bytes, at index 65536 it comes one byte too late.
        if (end >= kMaxUrlHandoffBytes) {
            break;
        }
        const std::string_view line = bytes.substr(start, end - start);
        // Only finished lines are checked, so a character whose bytes are still arriving does not
        // get the hand-off refused.
        if (!runtime::isValidUtf8(line)) {
            return {UrlHandoff::State::REFUSED, {}};
        }
        const std::string_view url = trimBlanks(line);
        // A line of blanks closes the hand-off too. For "a\n\n" the second line is empty at index
        // 2, and one URL is returned.
        if (url.empty()) {
            handoff.state = UrlHandoff::State::COMPLETE;
            return handoff;
        }
        handoff.urls.emplace_back(url);
    }
    // The limit is reached without an empty line, so no further byte could complete the hand-off.
    if (bytes.size() >= kMaxUrlHandoffBytes) {
        return {UrlHandoff::State::REFUSED, {}};
    }
    return {UrlHandoff::State::INCOMPLETE, {}};
}

std::optional<std::string> writeUrlHandoff(const std::vector<std::string>& urls) {
    std::string text;
    for (const auto& url : urls) {
        // A line feed inside a URL would end the hand-off early; such a text is no URL.
        const std::string_view trimmed = trimBlanks(url);
        if (!trimmed.empty() && trimmed.find('\n') == std::string_view::npos) {
            text += trimmed;
            text += '\n';
        }
    }
    text += '\n';
    if (text.size() > kMaxUrlHandoffBytes) {
        return std::nullopt;
    }
    return text;
}

OutsideLink routeOutsideLink(std::string_view text) {
    try {
        const device::ConnectionTarget target = device::ConnectionTarget::parse(text);
        if (const auto* legacy = target.as<device::ConnectionTarget::LegacyQr>()) {
            const auto& pairing = legacy->pairing();
            // A colon marks an IPv6 host: fe80::1 with port 80 becomes [fe80::1]:80, which keeps
            // the port distinct.
            const std::string host =
                pairing.host().find(':') == std::string::npos ? pairing.host() : "[" + pairing.host() + "]";
            return {true, oneLine(host + ":" + std::to_string(pairing.port())), oneLine(pairing.name())};
        }
    } catch (const std::exception&) {
        // Refused as the controller will refuse it: it reports the text like any bad one.
    }
    return {};
}

std::string oneLine(std::string_view text) {
    std::u32string chars = runtime::decodeUtf8(text);
    for (char32_t& c : chars) {
        if (!shownAsIs(c)) {
            c = 0xFFFD;
        }
    }
    return runtime::encodeUtf8(chars);
}

} // namespace tandrel::ios
