/*
 * Translates between an advertisement and the TXT record that carries it on the network. Both
 * directions walk one key table and apply the same length and character checks, but encode throws
 * on a bad field while decode answers nullopt. The port is not part of the record, so decode takes
 * it from the resolution. The identity hint ties the two to the instance name, which is built from
 * the same text.
 */
#include "device/DiscoveryTxt.h"

#include "crypto/Blake2b.h"
#include "device/CanonicalDecimal.h"
#include "device/CharacterCodingError.h"
#include "device/DeviceEndpoint.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tandrel::device {

namespace {

constexpr std::size_t kHintLength = 32;
// Two hex digits show one byte, so 32 digits take 16 bytes of the digest.
constexpr std::size_t kHintDigestBytes = kHintLength / 2;
constexpr std::string_view kTxtVersion = "1";
// The order matters in three places: the entries of a record, the values array in encode and the
// structured binding in decode all follow it. A key added or moved here must be added or moved
// there too.
constexpr std::array<std::string_view, 6> kKeys = {"txtvers", "name", "id", "v", "caps", "rx"};

std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += i == 0 ? "" : ",";
        text += items[i];
    }
    return text;
}

// Empty items are kept: "1,,2" gives "1", "" and "2", and an empty text gives one empty item. The
// callers decide what an empty item means.
std::vector<std::string_view> splitAtComma(std::string_view text) {
    std::vector<std::string_view> items;
    while (true) {
        const std::size_t at = text.find(',');
        items.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return items;
        }
        text.remove_prefix(at + 1);
    }
}

// Well-formed UTF-8 is checked first, so the bytes can be scanned as characters.
bool holdsControl(std::string_view text) {
    const std::u32string chars = runtime::decodeUtf8(text);
    return std::any_of(chars.begin(), chars.end(), [](char32_t c) { return c < 0x20 || c == 0x7F; });
}

bool fitsEntry(std::string_view key, std::size_t valueBytes) noexcept {
    // The extra byte is the "=" between key and value. For "name" that leaves 255 - 4 - 1 = 250
    // bytes of value, counted in UTF-8 bytes and not in characters.
    return key.size() + 1 + valueBytes <= DiscoveryTxt::kMaxEntryLength;
}

std::optional<DeviceAdvertisement::Versions> decodeVersions(std::string_view text) {
    DeviceAdvertisement::Versions versions;
    for (std::string_view item : splitAtComma(text)) {
        const auto version = readCanonicalDecimal(item, std::numeric_limits<std::int32_t>::max());
        // One bad item voids the whole list. Zero is refused, and so is a repeat, where insert
        // reports false: "1,2,2" gives nullopt.
        if (!version || *version == 0 || !versions.insert(static_cast<std::int32_t>(*version)).second) {
            return std::nullopt;
        }
    }
    return versions;
}

// Unlike versions, names that match no known kind are skipped without failing the record, so a
// peer may announce kinds this build does not know.
DeviceAdvertisement::Capabilities decodeCapabilities(std::string_view text) {
    DeviceAdvertisement::Capabilities capabilities;
    for (std::string_view item : splitAtComma(text)) {
        for (transfer::TransferContentKind kind : transfer::enumValues<transfer::TransferContentKind>()) {
            if (transfer::nameOf(kind) == item) {
                capabilities.insert(kind);
            }
        }
    }
    return capabilities;
}

} // namespace

bool DiscoveryTxt::validHint(std::string_view text) noexcept {
    return text.size() == kHintLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string DiscoveryTxt::identityHint(const DeviceIdentity& identity) {
    const std::vector<std::uint8_t> digest = crypto::Blake2b::hash256(identity.bytes());
    return runtime::hex(std::span(digest).first(kHintDigestBytes));
}

std::string DiscoveryTxt::instanceName(std::string_view hint) {
    if (!validHint(hint)) {
        throw runtime::ArgumentError("invalid discovery identity hint");
    }
    return std::string(kInstancePrefix) + std::string(hint);
}

TxtRecord DiscoveryTxt::encode(const DeviceAdvertisement& advertisement) {
    if (!validHint(advertisement.identityHint())) {
        throw runtime::ArgumentError("invalid discovery identity hint");
    }
    std::vector<std::string> versions;
    for (std::int32_t version : advertisement.versions()) { // ascending: the set is ordered
        versions.push_back(std::to_string(version));
    }
    std::vector<std::string> kinds;
    for (transfer::TransferContentKind kind : advertisement.capabilities()) {
        kinds.emplace_back(transfer::nameOf(kind));
    }
    // Sorted by name, so the text does not depend on the order in which the set holds the kinds.
    std::sort(kinds.begin(), kinds.end());
    const std::array<std::string, kKeys.size()> values = {
        std::string(kTxtVersion), advertisement.name(), advertisement.identityHint(),
        join(versions),           join(kinds),          advertisement.acceptingTransfers() ? "1" : "0"};

    TxtRecord record;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const std::string_view key = kKeys[i];
        const std::string& value = values[i];
        // The UTF-8 check must stay ahead of holdsControl, which decodes the value. The order also
        // settles which error a value with several defects raises: encoding, then length, then
        // control character.
        if (!runtime::isValidUtf8(value)) {
            throw CharacterCodingError();
        }
        if (!fitsEntry(key, value.size())) {
            throw runtime::ArgumentError("discovery TXT field is too long: " + std::string(key));
        }
        if (holdsControl(value)) {
            throw runtime::ArgumentError("invalid discovery TXT field: " + std::string(key));
        }
        record.push_back({std::string(key), std::vector<std::uint8_t>(value.begin(), value.end())});
    }
    return record;
}

std::optional<DeviceAdvertisement> DiscoveryTxt::decode(const TxtRecord& txt, std::int32_t port) {
    if (!validPort(port)) {
        return std::nullopt;
    }
    std::array<std::string, kKeys.size()> values;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        // Takes the first entry with the key. Entries with other keys are ignored, and the order
        // of the record does not matter.
        const auto entry =
            std::find_if(txt.begin(), txt.end(), [key = kKeys[i]](const TxtEntry& e) { return e.key == key; });
        if (entry == txt.end() || !fitsEntry(entry->key, entry->value.size())) {
            return std::nullopt;
        }
        std::string value(entry->value.begin(), entry->value.end());
        if (!runtime::isValidUtf8(value) || holdsControl(value)) {
            return std::nullopt;
        }
        values[i] = std::move(value);
    }
    const auto& [txtvers, name, id, v, caps, rx] = values;
    if (txtvers != kTxtVersion || !validHint(id) || runtime::isBlank(name)) {
        return std::nullopt;
    }
    std::optional<DeviceAdvertisement::Versions> versions = decodeVersions(v);
    // The receiving flag must be exactly "1" or "0", so the comparison in the return below cannot
    // turn some other text into false.
    if (!versions || (rx != "1" && rx != "0")) {
        return std::nullopt;
    }
    return DeviceAdvertisement(name, id, port, std::move(*versions), decodeCapabilities(caps), rx == "1");
}

} // namespace tandrel::device
