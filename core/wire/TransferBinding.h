#pragma once

#include "transfer/model/TransferManifest.h"
#include "wire/FieldTable.h"
#include "wire/RecordValue.h"

#include <string>

namespace tandrel::wire {

// Names one transfer exactly: its transfer id and the BLAKE2b-256 digest, in lowercase hex, of
// the encoded TransferRequest that opened it (type byte included). Two transfers that share an id
// but differ in any entry have different bindings. Refuses a blank transfer id ("transfer id is
// empty", checked first) and any digest text that is not 64 lowercase hex digits ("invalid
// manifest digest").
class TransferBinding {
public:
    TransferBinding(std::string transferId, std::string manifestDigest);

    // Computed from this device's own encoding of the manifest, never from received bytes; both
    // sides agree because the encoding is a function of the manifest's values alone. Refuses, by
    // the text rule, a manifest with a text that cannot be written.
    static TransferBinding of(const transfer::TransferManifest& manifest);

    const std::string& transferId() const noexcept { return transferId_; }
    const std::string& manifestDigest() const noexcept { return manifestDigest_; }

    bool operator==(const TransferBinding&) const = default;

private:
    std::string transferId_;
    std::string manifestDigest_;
};

template <>
inline constexpr auto kFields<TransferBinding> = fields(required<Text>("transferId", &TransferBinding::transferId),
                                                        required<Text>("manifestDigest",
                                                                       &TransferBinding::manifestDigest));

} // namespace tandrel::wire

template <>
struct std::hash<tandrel::wire::TransferBinding> : tandrel::wire::FieldHash<tandrel::wire::TransferBinding> {};
