#pragma once

#include "transfer/model/TransferEntry.h"
#include "transfer/model/TransferManifest.h"
#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"
#include "wire/TransferRecordFields.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::wire {

// Proposes a transfer with its complete manifest; its encoding is also the stored form of a
// manifest and what the binding digests. Its three fields always form a valid manifest: every
// way of making one (these constructors and decoding) runs the manifest's checks, with the
// manifest's own argument errors.
class TransferRequest final : public TransferControl, public EqualByFields<TransferRequest> {
public:
    static constexpr std::uint8_t kTypeCode = 0x20;

    TransferRequest(std::string transferId, std::vector<std::string> rootIds,
                    std::vector<transfer::TransferEntry> entries);
    explicit TransferRequest(const transfer::TransferManifest& manifest);

    const std::string& transferId() const noexcept { return transferId_; }
    const std::vector<std::string>& rootIds() const noexcept { return rootIds_; }
    const std::vector<transfer::TransferEntry>& entries() const noexcept { return entries_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

    // A new manifest with this request's transfer id, root ids and entries, in order.
    transfer::TransferManifest toManifest() const;

private:
    std::string transferId_;
    std::vector<std::string> rootIds_;
    std::vector<transfer::TransferEntry> entries_;
};

template <>
inline constexpr auto kFields<TransferRequest> =
    fields(required<Text>("transferId", &TransferRequest::transferId),
           required<ListOf<Text>>("rootIds", &TransferRequest::rootIds),
           required<ListOf<Record<transfer::TransferEntry>>>("entries", &TransferRequest::entries));

} // namespace tandrel::wire

template <>
struct std::hash<tandrel::wire::TransferRequest> : tandrel::wire::FieldHash<tandrel::wire::TransferRequest> {};
