#pragma once

#include "device/ConnectionTarget.h"
#include "device/DeviceIdentity.h"
#include "store/EpochClock.h"
#include "store/LegacyTransferRecord.h"
#include "store/TandrelDb.h"
#include "store/TandrelRows.h"
#include "store/TransferDraft.h"
#include "transfer/model/ContentReference.h"
#include "transfer/model/SelectedContent.h"
#include "transfer/model/TransferDirection.h"
#include "transfer/model/TransferFailure.h"
#include "transfer/model/TransferItemResult.h"
#include "transfer/model/TransferJob.h"
#include "transfer/model/TransferJobState.h"
#include "transfer/model/TransferManifest.h"
#include "transfer/model/TransferPauseReason.h"
#include "transfer/model/TransferRejection.h"
#include "transfer/model/TransferResumePolicy.h"
#include "transfer/model/TransferStats.h"
#include "wire/TransferChunkCheckpoint.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::transfer {
class TransferApproval;
}

namespace tandrel::store {

// The only owner of the transfer tables: jobs (one per remote device, direction and transfer id)
// with their manifest exactly as agreed, entries with their outcomes, chunk checkpoints, reserved
// receive locations and approval epochs; drafts of sends to devices not yet trusted; and the
// imported history of the older send screen. Built only by the Store, over its database and clock.
//
// No lock and no closed state of its own: every operation runs on the caller's thread, and each
// that writes more than one statement, or reads and writes as one step, is one transaction, so a
// refusal leaves nothing half-written. Single-statement writes check everything first.
class TransferStore final : public transfer::TransferResumePolicy {
public:
    using Sources = std::map<std::string, transfer::ContentReference>;
    using Bytes = std::span<const std::uint8_t>;

    TransferStore(TandrelDb& database, EpochClock clock);

    // Jobs, entries and results.

    // Finds or creates the job row and its entry rows; a new row starts TRANSFERRING and the
    // caller writes its state next. A send consumes its matching draft. A receive that ended
    // unanswered is taken over by the same request, its entries written again.
    Transfer_job begin(const transfer::TransferManifest& manifest, const device::DeviceIdentity& remote,
                       transfer::TransferDirection direction,
                       const std::optional<std::string>& destinationRoot = std::nullopt, const Sources& sources = {});
    std::optional<Transfer_job> find(const device::DeviceIdentity& remote, transfer::TransferDirection direction,
                                     std::string_view transferId) const;
    Transfer_job get(std::int64_t id) const;
    // Most recently updated first, then higher id first.
    std::vector<Transfer_job> all() const;
    transfer::TransferManifest manifest(std::int64_t id) const;
    // In the manifest's order, in which begin() wrote them.
    std::vector<Transfer_entry> entries(std::int64_t jobId) const;
    // The same rows one at a time, none held past its visit: for a job of many entries. `visit`
    // must not use the store.
    void forEachEntry(std::int64_t jobId, const std::function<void(Transfer_entry&&)>& visit) const;
    Transfer_entry entry(std::int64_t jobId, std::string_view entryId) const;
    Sources sources(std::int64_t jobId) const;
    // Whether the job's stored sources are exactly `sources`.
    bool holdsSources(std::int64_t jobId, const Sources& sources) const;
    // Reserves the job's receive directory once; returns the reserved one.
    std::string directory(std::int64_t jobId, std::string_view name);
    // Reserves an entry's saved path unless the entry is VERIFIED; returns the reserved one.
    std::string path(std::int64_t jobId, std::string_view entryId, std::string_view path);
    void state(std::int64_t jobId, transfer::TransferJobState state,
               std::optional<transfer::TransferPauseReason> pauseReason = std::nullopt,
               std::optional<transfer::TransferRejection> rejection = std::nullopt,
               std::optional<transfer::TransferFailure> failure = std::nullopt);
    transfer::TransferJob job(std::int64_t id) const;
    // Whether the job has ended or its user paused it: the failure record of an interrupted run
    // then leaves its row alone.
    bool settled(std::int64_t jobId) const;
    // Records the approval's trust epoch, only while the approval is valid before and after.
    void approve(std::int64_t jobId, const transfer::TransferApproval& approval);
    // Ascending index, digests in lowercase hex.
    std::vector<wire::TransferChunkCheckpoint> chunks(std::int64_t jobId, std::string_view entryId) const;
    void chunk(std::int64_t jobId, std::string_view entryId, const wire::TransferChunkCheckpoint& checkpoint);
    void removeChunk(std::int64_t jobId, std::string_view entryId, std::int32_t index);
    void clearChunks(std::int64_t jobId, std::string_view entryId);
    // A receive that ends before its user approved it keeps only its job row, as its history:
    // its entries go with their checkpoints, and a summary of the request takes the manifest's
    // place (TransferManifest::summaryOf), so the row costs a few hundred bytes whatever the
    // request held, and still tells the history the request's size and entry count. The row's
    // digest still names the whole request, which is how the same request is known when it asks
    // again. `summary` is the caller's summary of the request, which saves decoding the stored one.
    // Refused (state error) for a send or an approved receive, and (argument error) for a summary
    // of another transfer.
    void forgetRequest(std::int64_t jobId, const transfer::TransferManifest& summary);
    // Deletes a receive that ended unanswered, before its user approved it, with everything it
    // holds; false, and nothing done, for any other row.
    bool removeUnanswered(std::int64_t jobId);
    void reset(std::int64_t jobId, std::string_view entryId, bool clearPath = false);
    // Runs the statements of `body` as one transaction: changes that only make sense together cost
    // one commit, one sync of the log, and land or fail together. With WITH_NEXT_SYNC the log is
    // not synced for it: for changes whose loss with the machine costs only work done again.
    void together(const std::function<void()>& body, Commit commit = Commit::SYNCED);
    // Size and digest of a received file that matched both, before it is published.
    void stageDigest(std::int64_t jobId, std::string_view entryId, std::int64_t bytes, Bytes digest);
    // The bytes a send has reached of an entry not finished yet (acknowledged in the receiver's
    // plan or sent since), so that a restarted app shows them again.
    void reached(std::int64_t jobId, std::string_view entryId, std::int64_t bytes);
    void result(std::int64_t jobId, const transfer::TransferItemResult& result,
                std::optional<Bytes> digest = std::nullopt);
    // The outcome of every entry that is not PENDING, in the manifest's order.
    // `expected` only sizes the list up front.
    std::vector<transfer::TransferItemResult> results(std::int64_t jobId, std::size_t expected = 0) const;

    // A safe relative path, or ArgumentError "invalid saved path".
    static void requireRelativePath(std::string_view path);

    // Recovery and resume policy.

    // After a restart: every live job and draft becomes PAUSED for PROCESS_RESTART, in one
    // transaction, so it goes on only through a manual resume. A receive its user never approved
    // has nothing to resume: it ends REJECTED for TIMED_OUT, and every receive rejected before it
    // was approved keeps only its row with the summary of its request (forgetRequest). The
    // unanswered ones ask again when their senders come back.
    void recoverInterrupted();
    bool canResume(const device::DeviceIdentity& sender, const transfer::TransferManifest& manifest) const override;
    std::optional<std::string> destination(const device::DeviceIdentity& sender,
                                           const transfer::TransferManifest& manifest) const override;
    std::optional<transfer::TransferRejection> rejection(const device::DeviceIdentity& sender,
                                                         const transfer::TransferManifest& manifest) const override;

    // Drafts and imported history.

    void saveDraft(const transfer::SelectedContent& content, const device::ConnectionTarget& target,
                   std::string_view name);
    // Every draft that can be rebuilt; a damaged one is skipped (its row untouched) with one log
    // line, so it cannot keep the others, or the transfer stack, from loading.
    std::vector<TransferDraft> drafts() const;
    void draftState(const transfer::TransferJob& job);
    std::optional<std::string> draftName(std::string_view transferId) const;
    // The stored row of a draft, as it is, or none.
    std::optional<Transfer_draft> draftRow(std::string_view transferId) const;
    void importLegacyRecords(std::string_view historyNamespace, const std::vector<LegacyTransferRecord>& records);
    void importLegacy(std::string_view sourceId, transfer::TransferDirection direction, std::string_view peerName,
                      std::int64_t finishedAt, const transfer::TransferStats& stats, bool completed);
    // Latest finish time first, then by source id.
    std::vector<Transfer_legacy> legacy() const;

private:
    // A receive that ended before its user approved it, for a reason that asks again: the same
    // transfer id takes its row over as a new request.
    static bool unansweredRequest(const Transfer_job& job);
    void summarize(const Transfer_job& job, const std::optional<transfer::TransferManifest>& summary = std::nullopt);
    Sources draftSources(std::string_view transferId) const;
    TransferDraft draftOf(const Transfer_draft& row) const;

    TandrelDb& database_;
    EpochClock clock_;
    const TandrelQueries& queries_;
};

} // namespace tandrel::store
