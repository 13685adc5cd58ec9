/*
 * The main constructor enforces the two permitted shapes, checkpoints or a single result, and the
 * finished-entry constructor delegates to it, so both apply the same checks.
 */
#include "wire/TransferEntryState.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <utility>

namespace tandrel::wire {

TransferEntryState::TransferEntryState(std::string entryId, std::vector<TransferChunkCheckpoint> chunks,
                                       std::vector<transfer::TransferItemResult> completed)
    : entryId_(std::move(entryId)), chunks_(std::move(chunks)), completed_(std::move(completed)) {
    if (runtime::isBlank(entryId_)) {
        throw runtime::ArgumentError("empty entry state id");
    }
    for (std::size_t i = 1; i < chunks_.size(); ++i) {
        // Comparing neighbours is enough to order the whole list: 0, 2, 5 passes and 0, 2, 2 is
        // refused. Gaps are allowed.
        if (chunks_[i - 1].index() >= chunks_[i].index()) {
            throw runtime::ArgumentError("checkpoints must be unique and ordered");
        }
    }
    if (completed_.empty()) {
        return;
    }
    const transfer::TransferItemResult& result = completed_.front();
    // The list is known to be non-empty here, so front() is valid. RETRYABLE is refused because it
    // is not a final status.
    if (completed_.size() > 1 || result.entryId() != entryId_ ||
        result.status() == transfer::TransferItemStatus::RETRYABLE || !chunks_.empty()) {
        throw runtime::ArgumentError("invalid completed entry state");
    }
}

TransferEntryState::TransferEntryState(std::string entryId, transfer::TransferItemResult result)
    : TransferEntryState(std::move(entryId), {}, {std::move(result)}) {}

std::optional<transfer::TransferItemResult> TransferEntryState::result() const {
    if (completed_.empty()) {
        return std::nullopt;
    }
    return completed_.front();
}

} // namespace tandrel::wire
