#pragma once

#include "device/DeviceAdvertisement.h"
#include "device/DeviceIdentity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::device {

// One key=value string of a DNS-SD TXT record.
struct TxtEntry {
    std::string key;
    std::vector<std::uint8_t> value;

    bool operator==(const TxtEntry& other) const = default;
};

// A TXT record in record order.
using TxtRecord = std::vector<TxtEntry>;

// How a device is named on the local network and what its TXT record says.
class DiscoveryTxt {
public:
    static constexpr std::string_view QUALIFIED_TYPE = "_tandrel._tcp.local.";
    static constexpr std::string_view kInstancePrefix = "tandrel-";
    // One DNS-SD TXT string holds at most 255 bytes of key=value.
    static constexpr std::size_t kMaxEntryLength = 255;

    DiscoveryTxt() = delete;

    // 32 lowercase hex digits: the first 16 bytes of the BLAKE2b-256 digest of the static key.
    static std::string identityHint(const DeviceIdentity& identity);

    // "tandrel-" + hint; an argument error "invalid discovery identity hint" for a malformed hint.
    static std::string instanceName(std::string_view hint);

    // The six entries txtvers, name, id, v, caps, rx in that order. Refuses a malformed hint, an
    // entry over 255 bytes or a value with a control character below U+0020 or U+007F.
    static TxtRecord encode(const DeviceAdvertisement& advertisement);

    // The advertisement a record seen on the network describes, or nullopt for any defect of the
    // record or the resolved port. Never throws for record contents. Where a key repeats, its first
    // occurrence counts (RFC 6763, section 6.4).
    static std::optional<DeviceAdvertisement> decode(const TxtRecord& txt, std::int32_t port);

    static bool validHint(std::string_view text) noexcept;
};

} // namespace tandrel::device
