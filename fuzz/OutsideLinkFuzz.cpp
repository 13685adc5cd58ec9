// What reaches the app from outside: the bytes of a second launch's hand-off, then each link in
// it, and the input itself as one opened link. A hand-off is read within its limit and writes
// back to itself; a link goes to the prompt exactly when the controller would take it as a
// pairing link (so none reaches pairing without the user's yes, and nobody is asked about a link
// that will be refused), and the prompt shows host and port and the name, each on one line.
// Whether a link pairs is judged twice: by the general mode's parse, and by following the link
// to the computer mode and reading what goes over there as that mode does.
#include "FuzzCheck.h"

#include "desktop/general/ComputerModeLink.h"
#include "desktop/shell/OutsideLinks.h"
#include "device/ConnectionTarget.h"
#include "runtime/Text.h"
#include "session/PairUri.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace {

using tandrel::device::ConnectionTarget;
using namespace tandrel::ios;
using tandrel::fuzz::require;

bool reachesPairing(std::string_view text) {
    try {
        return ConnectionTarget::parse(text).as<ConnectionTarget::LegacyQr>() != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

// The computer mode pairs with what the general mode hands it when that starts as a pairing link
// and the pairing link's own parse takes it, byte for byte.
bool computerModePairs(std::string_view text) {
    const std::optional<std::string> link = computerModeLink(text);
    if (!link || !link->starts_with(tandrel::session::PairUri::kPrefix)) {
        return false;
    }
    try {
        tandrel::session::PairUri::parse(*link);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Nothing that breaks a line, moves the text around it, or could pose as another line.
bool showsOnOneLine(std::string_view text) {
    if (!tandrel::runtime::isValidUtf8(text)) {
        return false;
    }
    for (const char32_t c : tandrel::runtime::decodeUtf8(text)) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C) {
            return false;
        }
    }
    return true;
}

void checkRoute(std::string_view text) {
    const OutsideLink link = routeOutsideLink(text);
    const bool pairing = reachesPairing(text);
    require(!pairing || link.ask, "a pairing link never reaches pairing without the prompt", text);
    require(pairing || !link.ask, "the prompt asks only about a link the controller takes", text);
    const bool pairs = computerModePairs(text);
    require(!pairs || link.ask, "a link the computer mode pairs with never gets there without the prompt", text);
    require(pairs || !link.ask, "a link the user confirms reaches pairing in the computer mode", text);
    if (!link.ask) {
        require(link.address.empty() && link.name.empty(), "a link handed on shows nothing", text);
        return;
    }
    const ConnectionTarget target = ConnectionTarget::parse(text);
    const auto& uri = target.as<ConnectionTarget::LegacyQr>()->pairing();
    const std::string port = ":" + std::to_string(uri.port());
    require(link.address.ends_with(port) && link.address.size() > port.size(),
            "the prompt shows the link's host and port", link.address);
    require(showsOnOneLine(link.address) && showsOnOneLine(link.name), "host and name each show on one line", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = tandrel::fuzz::textOf(data, size);
    const UrlHandoff handoff = readUrlHandoff(bytes);
    switch (handoff.state) {
    case UrlHandoff::State::INCOMPLETE:
        require(bytes.size() < kMaxUrlHandoffBytes && handoff.urls.empty(), "an open hand-off is within its limit");
        break;
    case UrlHandoff::State::REFUSED:
        require(handoff.urls.empty(), "a refused hand-off gives nothing");
        break;
    case UrlHandoff::State::COMPLETE: {
        const auto written = writeUrlHandoff(handoff.urls);
        require(written.has_value() && written->size() <= kMaxUrlHandoffBytes,
                "a hand-off read within the limit writes back within it");
        const UrlHandoff again = readUrlHandoff(*written);
        require(again.state == UrlHandoff::State::COMPLETE && again.urls == handoff.urls,
                "a hand-off reads back to the same links");
        for (const auto& url : handoff.urls) {
            require(!url.empty() && tandrel::runtime::isValidUtf8(url) && url.find('\n') == std::string::npos,
                    "each link of a hand-off is one line of UTF-8", url);
            checkRoute(url);
        }
        break;
    }
    }
    checkRoute(bytes);
    return 0;
}
