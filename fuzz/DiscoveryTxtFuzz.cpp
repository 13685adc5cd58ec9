// The TXT decoder on what the network delivers: the input is a resolved port (4 bytes, big
// endian) and the record's wire bytes, read by Avahi into the string list that discovery gets.
// Decoding never throws; an advertisement it accepts encodes to a record that a TXT record can
// carry and that decodes, over the wire again, to the same advertisement.
#include "FuzzCheck.h"
#include "device/DiscoveryTxt.h"
#include "platform/dnssd/AvahiTxt.h"

#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

using tandrel::device::DiscoveryTxt;
using tandrel::device::TxtRecord;
using tandrel::fuzz::require;

namespace {

// Frees a list on every way out.
struct ListOwner {
    AvahiStringList* list = nullptr;
    ~ListOwner() { avahi_string_list_free(list); }
};

TxtRecord deviceRecord(const tandrel::platform::TxtRecord& entries) {
    TxtRecord record;
    for (const auto& [key, value] : entries) {
        record.push_back({key, value});
    }
    return record;
}

// The record carried by the wire bytes, as discovery receives it; none when Avahi refuses them.
// Avahi's parser gives the strings last first; the resolver hands them over in wire order.
std::optional<TxtRecord> received(const std::uint8_t* bytes, std::size_t size) {
    ListOwner owner;
    if (avahi_string_list_parse(bytes, size, &owner.list) != 0) {
        return std::nullopt;
    }
    owner.list = avahi_string_list_reverse(owner.list);
    return deviceRecord(tandrel::platform::fromAvahiStringList(owner.list));
}

std::optional<tandrel::device::DeviceAdvertisement> decode(const TxtRecord& record, std::int32_t port) {
    try {
        return DiscoveryTxt::decode(record, port);
    } catch (const tandrel::runtime::Failure& failure) {
        tandrel::fuzz::unexpected("decode", failure);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const auto port = static_cast<std::int32_t>((std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                                                (std::uint32_t{data[2]} << 8) | data[3]);
    const auto record = received(data + 4, size - 4);
    if (!record) {
        return 0;
    }
    const auto advertisement = decode(*record, port);
    if (!advertisement) {
        return 0;
    }
    require(advertisement->port() == port, "an advertisement keeps the resolved port");
    require(DiscoveryTxt::validHint(advertisement->identityHint()), "an advertisement holds a valid hint");

    TxtRecord encoded;
    try {
        encoded = DiscoveryTxt::encode(*advertisement);
    } catch (const tandrel::runtime::Failure& failure) {
        tandrel::fuzz::unexpected("encoding an accepted advertisement", failure);
    }
    tandrel::platform::TxtRecord entries;
    for (const auto& entry : encoded) {
        entries.emplace_back(entry.key, entry.value);
    }
    ListOwner list;
    const auto built = tandrel::platform::toAvahiStringList(entries);
    require(built.has_value(), "an encoded record fits a TXT record");
    list.list = *built;
    std::vector<std::uint8_t> wire(avahi_string_list_serialize(list.list, nullptr, 0));
    avahi_string_list_serialize(list.list, wire.data(), wire.size());
    const auto again = received(wire.data(), wire.size());
    require(again.has_value() && *again == encoded, "an encoded record crosses the wire unchanged");
    require(decode(*again, port) == advertisement, "an encoded advertisement decodes to itself");
    return 0;
}
