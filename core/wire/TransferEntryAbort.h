#pragma once

#include "transfer/model/TransferFailure.h"
#include "wire/FieldTable.h"
#include "wire/Msg.h"
#include "wire/RecordValue.h"
#include "wire/TransferRecordFields.h"

#include <cstdint>
#include <string>

namespace tandrel::wire {

// The sending device gives up one entry whose content it cannot read, in place of its AssetEnd.
// Refuses a blank entry id with "empty aborted entry id".
class TransferEntryAbort final : public TransferControl, public EqualByFields<TransferEntryAbort> {
public:
    static constexpr std::uint8_t kTypeCode = 0x26;

    TransferEntryAbort(std::string entryId, transfer::TransferFailure reason);

    const std::string& entryId() const noexcept { return entryId_; }
    transfer::TransferFailure reason() const noexcept { return reason_; }
    std::uint8_t typeCode() const noexcept override { return kTypeCode; }

private:
    std::string entryId_;
    transfer::TransferFailure reason_;
};

template <>
inline constexpr auto kFields<TransferEntryAbort> =
    fields(required<Text>("entryId", &TransferEntryAbort::entryId),
           required<TransferEnum<transfer::TransferFailure>>("reason", &TransferEntryAbort::reason));

} // namespace tandrel::wire

template <>
struct std::hash<tandrel::wire::TransferEntryAbort> : tandrel::wire::FieldHash<tandrel::wire::TransferEntryAbort> {};
