#pragma once

#include "transfer/model/TransferItemResult.h"
#include "wire/FieldTable.h"
#include "wire/RecordValue.h"
#include "wire/TransferChunkCheckpoint.h"
#include "wire/TransferRecordFields.h"

#include <optional>
#include <string>
#include <vector>

namespace tandrel::wire {

// The receiving device's state of one manifest entry when the data phase begins: either its
// final result (at most one, VERIFIED or FAILED, of this entry, with no checkpoints) or the
// checkpoints of the chunks it holds, by strictly increasing index. Refuses, in this order, a
// blank id ("empty entry state id"), checkpoints out of order or repeated ("checkpoints must be
// unique and ordered") and any other result ("invalid completed entry state").
class TransferEntryState {
public:
    TransferEntryState(std::string entryId, std::vector<TransferChunkCheckpoint> chunks = {},
                       std::vector<transfer::TransferItemResult> completed = {});
    // The state of a finished entry.
    TransferEntryState(std::string entryId, transfer::TransferItemResult result);

    const std::string& entryId() const noexcept { return entryId_; }
    const std::vector<TransferChunkCheckpoint>& chunks() const noexcept { return chunks_; }
    const std::vector<transfer::TransferItemResult>& completed() const noexcept { return completed_; }

    // The one element of completed, if any.
    std::optional<transfer::TransferItemResult> result() const;

    bool operator==(const TransferEntryState&) const = default;

private:
    std::string entryId_;
    std::vector<TransferChunkCheckpoint> chunks_;
    std::vector<transfer::TransferItemResult> completed_;
};

// Only "entryId" is required; the lists read as empty when their keys are absent.
template <>
inline constexpr auto kFields<TransferEntryState> =
    fields(required<Text>("entryId", &TransferEntryState::entryId),
           defaulted<ListOf<Record<TransferChunkCheckpoint>>>("chunks", &TransferEntryState::chunks),
           defaulted<ListOf<Record<transfer::TransferItemResult>>>("completed", &TransferEntryState::completed));

} // namespace tandrel::wire

template <>
struct std::hash<tandrel::wire::TransferEntryState> : tandrel::wire::FieldHash<tandrel::wire::TransferEntryState> {};
