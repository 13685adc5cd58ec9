#pragma once

#include "transfer/model/EnumNames.h"
#include "transfer/model/TransferManifest.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The stored forms the transfer tables share: a manifest kept as its encoded transfer request
// with the binding's digest, and enumerations kept by their upper-case names.
namespace tandrel::store {

struct StoredManifest {
    // The type byte 0x20 and the CBOR body of the manifest's transfer request; a summary's also
    // carries the entry count of the request it stands for, under a key of its own.
    std::vector<std::uint8_t> encoded;
    // 64 lowercase hex digits of the BLAKE2b-256 of `encoded`: the manifest's binding digest.
    std::string digest;

    static StoredManifest of(const transfer::TransferManifest& manifest);
    // The digest `of` gives, without the encoding when the manifest's binding was made already.
    static std::string digestOf(const transfer::TransferManifest& manifest);
};

// The manifest of stored transfer-request bytes, with the manifest's own checks (a summary with its
// entry count); the codec's failure for bytes that do not decode, a state error for another
// message type.
transfer::TransferManifest decodeManifest(std::span<const std::uint8_t> encoded);

template <transfer::NamedEnum E> std::optional<std::string_view> nameOrNull(std::optional<E> value) {
    if (!value) {
        return std::nullopt;
    }
    return transfer::nameOf(*value);
}

template <transfer::NamedEnum E> std::optional<E> valueOrNone(const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    return transfer::valueOf<E>(*name);
}

} // namespace tandrel::store
