/*
 * Turns user-supplied text into a connection target and writes direct targets back as connect
 * links. ConnectionTarget::parse validates and trims the text, picks a form by its prefix and
 * hands it to one parser. Connect links, bracketed addresses and host:port texts all end in the
 * Direct constructor, so the host, name and hint rules hold however the target was made. A refusal
 * is an exception, so a target that exists has passed its checks. The link parser and qr() must
 * agree on keys and escaping.
 */
#include "device/ConnectionTarget.h"

#include "device/CanonicalDecimal.h"
#include "device/CharacterClass.h"
#include "device/ConnectionHost.h"
#include "device/DiscoveryTxt.h"
#include "runtime/CharacterCodingError.h"
#include "runtime/Failure.h"
#include "runtime/Hashing.h"
#include "runtime/Text.h"
#include "session/LinkQuery.h"

#include <algorithm>
#include <array>
#include <map>

namespace tandrel::device {

namespace {

constexpr std::string_view kServiceIdPrefix = "mdns:";
// Longest text the scanner, the address field or an opened URL may hand over; links are far shorter.
constexpr std::size_t kMaxAddressLength = 4096;
constexpr std::size_t kMaxNameBytes = 250; // what fits the TXT record's name entry
constexpr std::array<std::string_view, 5> kConnectLinkKeys = {"v", "h", "p", "n", "id"};

// The 65535 limit keeps the cast to 32 bits lossless, and validPort adds the lower bound, so port
// 0 is refused.
std::int32_t readPort(std::string_view text) {
    const std::optional<std::int64_t> port = readCanonicalDecimal(text, 65535);
    if (!port || !validPort(*port)) {
        throw runtime::ArgumentError("invalid connection port");
    }
    return static_cast<std::int32_t>(*port);
}

ConnectionTarget parseConnectLink(std::string_view text) {
    if (text.find('#') != std::string_view::npos) {
        throw runtime::ArgumentError("invalid connection URI");
    }
    // Holds views, not copies, so the text behind them must stay alive until the last lookup
    // below.
    std::map<std::string_view, std::string_view> fields;
    for (const auto& field : session::splitLinkQuery(text)) {
        if (!field) {
            throw runtime::ArgumentError("invalid connection URI");
        }
        const bool known =
            std::find(kConnectLinkKeys.begin(), kConnectLinkKeys.end(), field->key) != kConnectLinkKeys.end();
        // emplace reports false for a key already present, so "h=a&h=b" is refused instead of
        // quietly keeping one of the two hosts.
        if (!known || !fields.emplace(field->key, field->value).second) {
            throw runtime::ArgumentError("invalid connection URI field");
        }
    }
    const auto value = [&fields](std::string_view key) -> std::optional<std::string_view> {
        const auto found = fields.find(key);
        return found == fields.end() ? std::nullopt : std::optional(found->second);
    };
    const auto required = [&value](std::string_view key) {
        const auto found = value(key);
        if (!found) {
            throw runtime::ArgumentError("Required value was null.");
        }
        return *found;
    };

    // An absent "v" compares unequal to "2" as well, so a link without a version is refused here
    // too.
    if (value("v") != "2") {
        throw runtime::ArgumentError("unsupported connection version");
    }
    std::string host = session::PairUri::decode(required("h"));
    const std::int32_t port = readPort(required("p"));
    DeviceEndpoint endpoint(std::move(host), port);
    std::string name = session::PairUri::decode(required("n"));
    std::optional<std::string> hint;
    // The hint is optional and taken as written, without decoding, because qr() writes it
    // unescaped. The Direct constructor checks its form.
    if (const auto id = value("id")) {
        hint = std::string(*id);
    }
    return ConnectionTarget::Direct(std::move(endpoint), std::move(name), std::move(hint));
}

ConnectionTarget typedAddress(std::string_view host, std::string_view portText) {
    const std::int32_t port = readPort(portText);
    // Typed text carries no name or hint, so the target gets kDefaultName and no identity hint.
    return ConnectionTarget::Direct(DeviceEndpoint(std::string(host), port));
}

ConnectionTarget parseBracketed(std::string_view text) {
    const std::size_t close = text.find(']');
    // The checks run in this order to keep the indexing in range. In "[::1]:8080" the "]" is at 4,
    // the host is the 3 characters from 1 and the port starts at 6. A close below 2 means empty
    // brackets, and the colon required inside keeps "[name]:80" out.
    if (close == std::string_view::npos || close < 2 || close + 1 >= text.size() || text[close + 1] != ':' ||
        text.substr(1, close - 1).find(':') == std::string_view::npos) {
        throw runtime::ArgumentError("use [IPv6]:port");
    }
    return typedAddress(text.substr(1, close - 1), text.substr(close + 2));
}

ConnectionTarget parseHostPort(std::string_view text) {
    const std::size_t colon = text.find(':');
    // Exactly one colon is allowed: in an unbracketed "::1:80" nothing tells where the address
    // ends and the port begins.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
        throw runtime::ArgumentError("use host:port or [IPv6]:port");
    }
    return typedAddress(text.substr(0, colon), text.substr(colon + 1));
}

} // namespace

ConnectionTarget::Nearby::Nearby(std::string serviceId) : serviceId_(std::move(serviceId)) {
    if (!std::string_view(serviceId_).starts_with(kServiceIdPrefix)) {
        throw runtime::ArgumentError("invalid discovery service id");
    }
    // The result is dropped; the call is made for what it refuses. The prefix test above also
    // guarantees that substr starts within the text.
    DiscoveryTxt::instanceName(std::string_view(serviceId_).substr(kServiceIdPrefix.size()));
}

std::string ConnectionTarget::Nearby::toString() const {
    return "Nearby(serviceId=" + serviceId_ + ")";
}

ConnectionTarget::Direct::Direct(DeviceEndpoint endpoint, std::string name, std::optional<std::string> identityHint)
    : endpoint_(std::move(endpoint)), name_(std::move(name)), identityHint_(std::move(identityHint)) {
    // Stricter than DeviceEndpoint's own check, which lets through a host such as "a/b". The
    // checks read the members because the parameters have already been moved from.
    if (!validConnectionHost(endpoint_.host())) {
        throw runtime::ArgumentError("invalid connection host");
    }
    if (runtime::isBlank(name_)) {
        throw runtime::ArgumentError("invalid device name");
    }
    if (!runtime::isValidUtf8(name_)) {
        throw runtime::CharacterCodingError();
    }
    // Decoded only after the validity check, so no replacement character can stand in for a broken
    // byte. The size limit counts UTF-8 bytes, not characters: 125 two-byte letters fill it.
    const std::u32string chars = runtime::decodeUtf8(name_);
    if (name_.size() > kMaxNameBytes ||
        std::any_of(chars.begin(), chars.end(), [](char32_t c) { return isControl(c); })) {
        throw runtime::ArgumentError("invalid device name");
    }
    if (identityHint_) {
        DiscoveryTxt::instanceName(*identityHint_);
    }
}

// Writes what parseConnectLink reads: the host and name are escaped, while the port and hint go in
// as they are. A key added here must also be listed in kConnectLinkKeys, or the link is refused
// when read back.
std::string ConnectionTarget::Direct::qr() const {
    std::string link(kLinkPrefix);
    link += "v=2&h=" + session::PairUri::encode(endpoint_.host());
    link += "&p=" + std::to_string(endpoint_.port());
    link += "&n=" + session::PairUri::encode(name_);
    if (identityHint_) {
        link += "&id=" + *identityHint_;
    }
    return link;
}

std::string ConnectionTarget::Direct::toString() const {
    return "Direct(endpoint=" + endpoint_.toString() + ", name=" + name_ +
           ", identityHint=" + identityHint_.value_or("null") + ")";
}

ConnectionTarget ConnectionTarget::parse(std::string_view text) {
    // Repairing would make another text of it than the one the user was shown or sent.
    if (!runtime::isValidUtf8(text)) {
        throw runtime::ArgumentError("invalid connection text");
    }
    const std::string_view trimmed = runtime::trimWhiteSpace(text);
    // Measured after trimming, so text of nothing but white space has length 0 and is refused.
    const std::size_t length = runtime::utf16Length(trimmed);
    if (length < 1 || length > kMaxAddressLength) {
        throw runtime::ArgumentError("invalid connection address length");
    }
    if (trimmed.starts_with(session::PairUri::kPrefix)) {
        return LegacyQr(session::PairUri::parse(trimmed));
    }
    if (trimmed.starts_with(Direct::kLinkPrefix)) {
        return parseConnectLink(trimmed);
    }
    if (trimmed.starts_with('[')) {
        return parseBracketed(trimmed);
    }
    return parseHostPort(trimmed);
}

std::size_t ConnectionTarget::hash() const noexcept {
    // Starting from the alternative's index ties the hash to the kind of target. The fields mixed
    // in are those equality compares; a field added to a target belongs here as well.
    std::size_t seed = value_.index();
    if (const auto* nearby = as<Nearby>()) {
        seed = runtime::hashCombine(seed, nearby->serviceId());
    } else if (const auto* direct = as<Direct>()) {
        seed = runtime::hashCombine(seed, direct->endpoint());
        seed = runtime::hashCombine(seed, direct->name());
        seed = runtime::hashCombine(seed, direct->identityHint());
    } else if (const auto* legacy = as<LegacyQr>()) {
        seed = runtime::hashCombine(seed, legacy->pairing());
    }
    return seed;
}

std::string ConnectionTarget::toString() const {
    // Each alternative of the variant must offer a const toString(), or this does not compile.
    return std::visit([](const auto& target) { return target.toString(); }, value_);
}

std::ostream& operator<<(std::ostream& out, const ConnectionTarget& target) {
    return out << target.toString();
}

} // namespace tandrel::device
