#pragma once

#include "device/DeviceIdentity.h"
#include "transfer/model/TransferDirection.h"
#include "transfer/model/TransferFailure.h"
#include "transfer/model/TransferItemResult.h"
#include "transfer/model/TransferJobEvent.h"
#include "transfer/model/TransferJobState.h"
#include "transfer/model/TransferManifest.h"
#include "transfer/model/TransferPauseReason.h"
#include "transfer/model/TransferProgress.h"
#include "transfer/model/TransferRejection.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::transfer {

// This device's record of one transfer, sending or receiving. A job is immutable: `transition`
// either returns the job after an event or refuses it with a state error, leaving the caller
// with the job it had. Jobs come only from the three factories and from transitions.
class TransferJob {
public:
    static constexpr std::array<TransferJobState, 4> terminalStates{
        TransferJobState::COMPLETED, TransferJobState::REJECTED, TransferJobState::FAILED, TransferJobState::CANCELLED};

    // A new send in DRAFT; the peer is unknown until it is verified.
    static TransferJob outgoing(TransferManifest manifest, std::optional<device::DeviceIdentity> peer);
    // A new receive from a proven sender, waiting for the user's decision.
    static TransferJob incoming(TransferManifest manifest, device::DeviceIdentity sender);
    // Rebuilds a stored job; refuses combinations no sequence of transitions can produce.
    static TransferJob restore(TransferManifest manifest, TransferDirection direction,
                               std::optional<device::DeviceIdentity> peer, TransferJobState state,
                               std::optional<TransferPauseReason> pauseReason, std::vector<TransferItemResult> results,
                               std::optional<TransferRejection> rejection, std::optional<TransferFailure> failure);

    TransferJob transition(const TransferJobEvent& event) const;
    // The same, taking what the event carries instead of copying it.
    TransferJob transition(TransferJobEvent&& event) const;
    // The same job with at least `bytes` reached (at most the manifest's total): a job rebuilt from
    // the store also counts the chunks stored of its unfinished entries.
    TransferJob reaching(std::int64_t bytes) const;

    const TransferManifest& manifest() const noexcept { return manifest_; }
    TransferDirection direction() const noexcept { return direction_; }
    TransferJobState state() const noexcept { return state_; }
    const std::optional<device::DeviceIdentity>& peer() const noexcept { return peer_; }
    const TransferProgress& progress() const noexcept { return progress_; }
    std::optional<TransferPauseReason> pauseReason() const noexcept { return pauseReason_; }
    std::optional<TransferRejection> rejection() const noexcept { return rejection_; }
    std::optional<TransferFailure> failure() const noexcept { return failure_; }
    const std::vector<TransferItemResult>& results() const noexcept { return *results_; }
    // Whether both jobs hold the very same results: true for every copy of a job and every job made
    // from it by progress, so comparing a published list costs nothing per result.
    bool sharesResults(const TransferJob& other) const noexcept { return results_ == other.results_; }

    const std::string& transferId() const noexcept { return manifest_.transferId(); }
    // The job's key: the transfer id for a send; "receive:" + the peer's key in hex + ":" +
    // transfer id for a receive, since two senders may pick the same transfer id.
    std::string id() const;
    bool terminal() const noexcept;

private:
    TransferJob(TransferManifest manifest, TransferDirection direction, TransferJobState state,
                std::optional<device::DeviceIdentity> peer = std::nullopt,
                TransferProgress progress = TransferProgress(),
                std::optional<TransferPauseReason> pauseReason = std::nullopt,
                std::optional<TransferRejection> rejection = std::nullopt,
                std::optional<TransferFailure> failure = std::nullopt, std::vector<TransferItemResult> results = {});

    struct Transition;

    // Same manifest, direction, peer and progress in the given state; reasons and results cleared.
    TransferJob next(TransferJobState state) const;

    TransferManifest manifest_;
    TransferDirection direction_;
    TransferJobState state_;
    std::optional<device::DeviceIdentity> peer_;
    TransferProgress progress_;
    std::optional<TransferPauseReason> pauseReason_;
    std::optional<TransferRejection> rejection_;
    std::optional<TransferFailure> failure_;
    // Never changed once made: every copy of the job shares it, so publishing a job list costs no
    // copy of any job's results.
    std::shared_ptr<const std::vector<TransferItemResult>> results_;
};

} // namespace tandrel::transfer
