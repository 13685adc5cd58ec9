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
    // Shares the manifest, which is immutable and checked already: nothing is copied.
    explicit TransferRequest(const transfer::TransferManifest& manifest);

    const std::string& transferId() const noexcept { return manifest_.transferId(); }
    const std::vector<std::string>& rootIds() const noexcept { return manifest_.rootIds(); }
    const std::vector<transfer::TransferEntry>& entries() const noexcept { return manifest_.entries(); }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

    // A new manifest with this request's transfer id, root ids and entries, in order.
    transfer::TransferManifest toManifest() const;

    // The most entries a body of `bodyBytes` can hold: each is a map with at least its four
    // required keys (26 bytes), a value under each and its own head. Every root id names an
    // entry, so the root ids are held to the same number.
    struct EntriesABodyHolds {
        static constexpr std::size_t kSmallestEntryBytes = 31;
        static constexpr std::size_t most(std::size_t bodyBytes) noexcept { return bodyBytes / kSmallestEntryBytes; }
    };

private:
    // The checked manifest holds the lists themselves: a decoded request is not copied to be
    // checked.
    transfer::TransferManifest manifest_;
};

template <>
inline constexpr auto kFields<TransferRequest> = fields(
    required<Text>("transferId", &TransferRequest::transferId),
    required<ListOf<Text, TransferRequest::EntriesABodyHolds>>("rootIds", &TransferRequest::rootIds),
    required<ListOf<Record<transfer::TransferEntry>, TransferRequest::EntriesABodyHolds>>("entries",
                                                                                          &TransferRequest::entries));

} // namespace tandrel::wire

template <>
struct std::hash<tandrel::wire::TransferRequest> : tandrel::wire::FieldHash<tandrel::wire::TransferRequest> {};
