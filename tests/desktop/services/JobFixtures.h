/*
 * Builds transfer jobs in a chosen state for tests, without running a transfer. manifestOf lists
 * the files, jobOf invents results for the leading entries and restores a job from both, and
 * sendJob is the short form for one sent file. The peer has the same key in every job, so jobs
 * differ only in what the caller passes.
 */
#pragma once

#include "transfer/model/TransferJob.h"

#include <string>
#include <vector>

namespace tandrel::ios::testing {

// A manifest of `count` files "e0", "e1", ... of `size` bytes each, or of unknown size.
inline transfer::TransferManifest manifestOf(const std::string& transferId, int count,
                                             std::optional<std::int64_t> size = 10) {
    std::vector<std::string> roots;
    std::vector<transfer::TransferEntry> entries;
    for (int i = 0; i < count; ++i) {
        const std::string id = "e" + std::to_string(i);
        roots.push_back(id);
        entries.emplace_back(id, "f" + std::to_string(i) + ".bin", transfer::TransferContentKind::FILE, size,
                             std::nullopt);
    }
    return transfer::TransferManifest(transferId, roots, entries);
}

inline device::DeviceIdentity peerIdentity() {
    return device::DeviceIdentity(std::vector<std::uint8_t>(device::DeviceIdentity::kKeySize, 7));
}

// A job in `state` whose first `finished` entries have results; `failedItems` of those failed.
inline transfer::TransferJob jobOf(transfer::TransferManifest manifest, transfer::TransferJobState state,
                                   int finished = 0, int failedItems = 0,
                                   transfer::TransferDirection direction = transfer::TransferDirection::SEND) {
    std::vector<transfer::TransferItemResult> results;
    // Results follow manifest order, failures first: finished 3 with failedItems 1 gives e0
    // failed, e1 and e2 verified. The index is not checked, so finished must not exceed the number
    // of entries.
    for (int i = 0; i < finished; ++i) {
        const auto& entry = manifest.entries()[static_cast<std::size_t>(i)];
        const std::int64_t bytes = entry.size().value_or(0);
        if (i < failedItems) {
            results.emplace_back(entry.id(), transfer::TransferItemStatus::FAILED, 0, std::nullopt,
                                 transfer::TransferFailure::IO_ERROR);
        } else {
            const bool receiving = direction == transfer::TransferDirection::RECEIVE;
            // Only a received item carries a stored path, here the entry's relative path.
            results.emplace_back(entry.id(), transfer::TransferItemStatus::VERIFIED, bytes,
                                 receiving ? std::optional<std::string>(entry.relativePath()) : std::nullopt);
        }
    }
    const auto pause =
        state == transfer::TransferJobState::PAUSED ? std::optional(transfer::TransferPauseReason::USER) : std::nullopt;
    // The manifest is moved last, because the loop above reads its entries by reference.
    return transfer::TransferJob::restore(std::move(manifest), direction, peerIdentity(), state, pause,
                                          std::move(results), std::nullopt, std::nullopt);
}

// A sending job of one file under this transfer id.
inline transfer::TransferJob sendJob(const std::string& transferId, transfer::TransferJobState state,
                                     int failedItems = 0) {
    // Only a completed job gets a result, so failedItems has no effect in other states.
    const bool finished = state == transfer::TransferJobState::COMPLETED;
    return jobOf(manifestOf(transferId, 1), state, finished ? 1 : 0, failedItems);
}

} // namespace tandrel::ios::testing
