#pragma once

#include "device/ConnectionTarget.h"
#include "device/DeviceEndpoint.h"
#include "device/DiscoveredDevice.h"
#include "runtime/Clock.h"
#include "runtime/OneShot.h"
#include "runtime/Scope.h"
#include "runtime/StateFlow.h"
#include "runtime/Task.h"
#include "runtime/WakeSignal.h"
#include "session/PairingChallenge.h"
#include "session/SecureSession.h"
#include "session/TrustedConnection.h"
#include "store/Store.h"
#include "transfer/coordinator/BackgroundTransferSnapshot.h"
#include "transfer/coordinator/DeliveringLock.h"
#include "transfer/coordinator/FlowView.h"
#include "transfer/coordinator/IdentityConfirmation.h"
#include "transfer/coordinator/JobMap.h"
#include "transfer/coordinator/TransferConnections.h"
#include "transfer/coordinator/TransferCoordinator.h"
#include "transfer/coordinator/TransferJobList.h"
#include "transfer/model/ContentReader.h"
#include "transfer/model/SelectedContent.h"
#include "transfer/model/TransferJob.h"
#include "transfer/model/TransferJobEvent.h"
#include "transfer/model/TransferProgress.h"
#include "transfer/model/TransferRejection.h"
#include "transfer/model/UnavailableContent.h"
#include "transfer/stream/ApprovedTransfer.h"
#include "transfer/stream/IncomingTransfer.h"
#include "transfer/stream/IncomingView.h"
#include "transfer/stream/TransferAdmission.h"
#include "transfer/stream/TransferReport.h"
#include "transfer/stream/TransferSink.h"
#include "wire/TransferBinding.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace tandrel::transfer {

// The one owner of every transfer job of a running transfer stack, sending or receiving. It queues
// outgoing transfers and runs them strictly one after another, serves incoming trusted
// connections, puts short-code comparisons before the user, turns every failure of a run into one
// job event, pauses, resumes (by itself after a lost connection, at most twice), cancels and
// checkpoints jobs for the background, and publishes the job list and the pending prompts.
//
// Every job change is written to the store before it is published. All job state is guarded by
// one mutex that is held only for short state changes, never across pairing, a prompt, opening a
// session, a consent wait or a data phase, and never while a subscriber runs. Its own work
// (start-up, the scheduler, every send, automatic retries, resume requests) runs in a supervised
// scope of threads whose failures end only themselves; an incoming transfer runs on the thread
// that calls receive. Every blocking operation takes a stop token; close, the failure path and
// the clean-up of a run are not cancellable. Built once per start of the stack and never reopened
// after close.
class DefaultTransferCoordinator final : public TransferCoordinator {
public:
    // Makes the receive sink of one incoming transfer: manifest, sender, receive root.
    using SinkFactory = std::function<std::shared_ptr<TransferSink>(
        const TransferManifest& manifest, const device::DeviceIdentity& sender, const std::string& destination)>;
    using UnavailableMap = std::map<std::string, std::vector<UnavailableContent>>;

    // An automatic retry waits this long times its number: 750 ms, then 1,500 ms.
    static constexpr std::int64_t kRetryDelayMs = 750;
    static constexpr std::int32_t kMaxAutomaticRetries = 2;
    // A receiver's resume request, from looking up the peer to seeing the transfer come back.
    static constexpr std::int64_t kResumeRequestMs = 30'000;
    // How long a peer may take no byte while the notice of a cancelled transfer waits to go out,
    // before its session closes: a notice waits behind the chunk being written, which a peer with
    // a slow disk takes slowly. At most kCancelNoticeMostMs in all.
    static constexpr std::int64_t kCancelNoticeMs = 500;
    static constexpr std::int64_t kCancelNoticeMostMs = 60'000;
    // A job paused for NETWORK with no quick retry left is tried again after this long, doubled
    // with every try that did not get its transfer under way, up to the cap, for as long as the
    // coordinator runs; a sign that its peer is back tries it at once.
    static constexpr std::int64_t kReconnectFirstMs = 5'000;
    static constexpr std::int64_t kReconnectMaxMs = 60'000;
    // The longest wait for the answer to a resumed send: the receiver's user has the consent
    // time-out to decide, and the sender waits 5,000 ms beyond it.
    static constexpr std::int64_t kAnswerMostMs = 70'000;

    // Starts the start-up recovery and the scheduler at once. Without a clock, the system's.
    DefaultTransferCoordinator(std::shared_ptr<store::Store> store, std::shared_ptr<TransferConnections> connections,
                               std::shared_ptr<ContentReader> contentAccess, TransferAdmission::Destination destination,
                               SinkFactory createSink, std::shared_ptr<runtime::Clock> clock = nullptr);
    DefaultTransferCoordinator(const DefaultTransferCoordinator&) = delete;
    DefaultTransferCoordinator& operator=(const DefaultTransferCoordinator&) = delete;
    // Stops and joins what still runs; the owner calls close first.
    ~DefaultTransferCoordinator() override;

    // Observable state.
    FlowView<TransferJobList> jobs() override { return FlowView<TransferJobList>(snapshots_); }
    FlowView<std::shared_ptr<IdentityConfirmation>> verification() {
        return FlowView<std::shared_ptr<IdentityConfirmation>>(confirmation_);
    }
    FlowView<UnavailableMap> unavailableContent() { return FlowView<UnavailableMap>(unavailable_); }
    IncomingView incoming() noexcept { return admission_.incoming(); }
    bool receivingEnabled() const noexcept { return admission_.receivingEnabled(); }
    // Switching off declines a request waiting for the user with RECEIVING_DISABLED.
    void setReceivingEnabled(bool enabled) { admission_.setReceivingEnabled(enabled); }

    // Returns once the stored jobs are reloaded; rethrows the start-up failure, every time.
    void ready(std::stop_token stop = {});

    // Queues a send to a target with the name shown for it; returns once the job is QUEUED.
    void enqueue(const SelectedContent& content, const device::ConnectionTarget& target, const std::string& name,
                 std::stop_token stop = {});
    // The same for a discovered device, which must offer protocol version 2.
    void enqueue(const SelectedContent& content, const device::DiscoveredDevice& device,
                 std::stop_token stop = {}) override;

    // The listener's callback for a device that pairs with this one: true when the user confirmed;
    // throws CancelledError when the prompt is withdrawn by close().
    bool compareIncoming(const session::PairingChallenge& challenge, const std::string& deviceName,
                         std::stop_token stop = {});
    void confirmIdentity(const std::string& id, bool accepted) override;

    // Serves the one request of an incoming trusted connection; returns when it is served.
    void receive(session::TrustedConnection connection, std::stop_token stop = {});
    void accept(const std::string& jobId) override { consent(jobId, true); }
    void reject(const std::string& jobId) override { consent(jobId, false); }

    void pause(const std::string& jobId, std::stop_token stop = {}) override;
    void pauseForBackground(const std::string& jobId, std::stop_token stop = {});
    void cancel(const std::string& jobId, std::stop_token stop = {}) override;
    // The user's resume; for an incoming job, returns when its sender has answered.
    void resume(const std::string& jobId, std::stop_token stop = {}) override;
    // After the user's resume of an outgoing job: waits until its receiver has answered (or the
    // job has ended or stopped otherwise) and throws ReceiverHoldsTransfer when the receiver holds
    // the transfer paused itself, which only its own user can resume.
    void awaitAnswer(const std::string& jobId, std::stop_token stop = {});

    // A sign that a peer may answer again: its device reappeared in discovery (its identity hint),
    // or the network came back (no hint, every peer). Its jobs paused for NETWORK are tried at once.
    void peerReachable(const std::optional<std::string>& identityHint = std::nullopt);

    // Records which jobs may resume by themselves, then closes the coordinator.
    BackgroundTransferSnapshot checkpointForBackground();
    // Resumes, without asking, the jobs of a checkpoint that still qualify.
    void resumeBackground(const BackgroundTransferSnapshot& snapshot, std::stop_token stop = {});

    // Pauses every live job for BACKGROUND, switches receiving off, withdraws an open identity
    // prompt unanswered (its comparison ends cancelled), stops every run and joins every thread.
    // Idempotent; not cancellable.
    void close();

private:
    // What a send sends and where: fixed when the job is made.
    struct Outgoing {
        SelectedContent content;
        device::ConnectionTarget target;
        std::string name;
        // The peer's last known address, tried when the target is not discovered.
        std::optional<device::DeviceEndpoint> fallback;
    };

    // A job that a thread serves right now: a send's run, or an incoming transfer.
    struct Running {
        explicit Running(bool incoming) : incoming(incoming) {}

        const bool incoming;
        runtime::Task task;           // a send's run
        std::stop_source stop;        // an incoming transfer's own cancellation
        std::stop_source abandon;     // its user's cancel: the chunks under way are not stored
        runtime::OneShot<void> ended; // an incoming transfer has ended
        // Guarded by the coordinator's lock.
        // A send's session once open; an incoming transfer's session from the start.
        std::shared_ptr<session::SecureSession> session;
        // A pause or cancel has taken the job from this run: whatever it reports from now on is
        // dropped, so it cannot undo the stop nor act on the job once resumed.
        bool stopped = false;
        // Its user's cancel is telling the peer: a run that reports meanwhile waits until the
        // notice is out before it ends, so that its ending does not close the session under the
        // notice and the peer sees a lost connection instead of the cancel.
        bool notifying = false;
        mutable runtime::OneShot<void> notified;

        void cancel();
        void join();
    };
    using RunningRef = std::shared_ptr<Running>;

    // A receiver's resume request, started once it is registered.
    struct ResumeRequest {
        runtime::Task task;
        runtime::OneShot<void> start;
        runtime::OneShot<void> result;
    };
    using ResumeRef = std::shared_ptr<ResumeRequest>;

    // A job paused for NETWORK that waits to be tried again.
    struct Reconnect {
        // Tries made since its transfer last got under way.
        std::int32_t tries = 0;
        // Ends the pending wait early; null while none is pending.
        std::shared_ptr<std::stop_source> early;
        // A sign of its peer came while no wait was pending (a try under way, or its wait not yet
        // begun): the next wait is none.
        bool signalled = false;
    };

    // The change path; the first three only with lock_ held.
    void update(const std::string& id, TransferJobEvent event, bool write = true);
    void persist(const TransferJob& job);
    void publish();
    void change(const std::string& id, const TransferJobEvent& event);
    // The same for an event of a run, which must still own its job.
    void change(const std::string& id, const Running& run, const TransferJobEvent& event);
    static void requireOwned(const Running& run);
    // Ends a report of a run that a pause or cancel has taken the job from, outside the lock: after
    // the cancel's notice when one is on its way (`notifying`).
    [[noreturn]] static void endStoppedRun(const Running& run, bool notifying);
    void requireOpen() const;

    // Start-up and scheduling.
    void recoverAndReload();
    void schedule(std::stop_token stop);
    std::optional<runtime::Task> startNext();
    void closeSession(const RunningRef& running);

    // Sending.
    void send(const std::string& id, const std::shared_ptr<TransferAdmission::SendingSlot>& slot, std::stop_token stop);
    // `reached` becomes true once a device answered this run, so a connection lost afterwards is
    // not taken for an address where nothing listens.
    store::Peer trustedPeer(const std::string& id, const Outgoing& outgoing, bool& reached, std::stop_token stop);
    // A first connection for the job, its code put before the user; with `expected`, only to the
    // device holding that key. To a target that promised no identity, a device this one trusts
    // is returned as it is, without a code.
    store::Peer pairFor(const std::string& id, const Outgoing& outgoing,
                        const std::optional<device::DeviceIdentity>& expected, bool& reached, std::stop_token stop);
    // A trusted session to the job's peer; when the peer refuses this device's key, a new first
    // connection pairs the two again first.
    std::unique_ptr<session::SecureSession> openTrusted(const std::string& id, const store::Peer& peer,
                                                        const Outgoing& outgoing, bool& reached, std::stop_token stop);
    // The fallback address is worked out only when the target is not discovered.
    using Fallback = std::function<std::optional<device::DeviceEndpoint>()>;
    std::unique_ptr<session::SecureSession> openSession(const store::Peer& peer, const device::ConnectionTarget& target,
                                                        const Fallback& fallback, std::stop_token stop);
    void progress(const std::string& id, const Running& run, const TransferProgress& progress);
    // Takes the report's results for the job, so a large transfer's end holds them once.
    void finish(const std::string& id, const Running& run, TransferReport report);
    void declined(const std::string& id, const Running& run, TransferRejection reason);

    // Failures and stopping.
    void failed(const std::string& id, const Running& run, const std::exception_ptr& failure);
    // A data phase that ends for good tells its peer so with the protocol's error before its
    // session closes: told nothing, the peer would take the end for a lost connection and wait
    // to resume, or try again, a transfer that cannot go on. Not for the peer's own error, nor for
    // a violation already answered, nor for a run whose job was stopped meanwhile.
    void tellEnded(const std::string& id, const Running& run, wire::MessageChannel& channel,
                   const std::exception_ptr& failure);
    void retryLater(const std::string& id);
    // Waits, then resumes the job by itself if it is still paused for NETWORK; one wait per job.
    void reconnectLater(const std::string& id);
    void stop(const std::string& id, const TransferJobEvent& event, std::stop_token stop);
    void notifyCancellation(const RunningRef& running, const TransferManifest& manifest);
    // Only while no run of the receive works on its files, and none can start.
    void discardUnfinished(const TransferJob& job, std::int64_t row);

    // Receiving.
    void decide(const std::shared_ptr<IncomingTransfer>& incoming, const RunningRef& running,
                std::optional<std::string>& jobId, std::stop_token stop);
    TransferJob admitted(const TransferJob& candidate) const;
    // A request that ends before the user approved it (unanswered, declined, or its session gone)
    // leaves a rejected record without its entries and with only the summary of its manifest,
    // never a paused job holding the manifest. Only the user's decline is final; the others ask
    // again when the same transfer comes back.
    // Under lock_: whether the job's row was never approved.
    bool neverApproved(const std::string& id) const;
    // Ends a never-approved job that failed as unanswered (TIMED_OUT); false when the failure path
    // is its own.
    bool endUnanswered(const std::string& id, const std::exception_ptr& failure);
    // Keeps only the history of a never-approved job that is ending.
    void forgetUnapproved(const std::string& id);
    // Under lock_: a peer's new request takes the place of its requests that ended unanswered, so
    // that at most one request of a peer waits unapproved, in memory and in the store, however
    // many it sends. (One being asked holds the admission's one slot: a second is refused BUSY.)
    void replaceUnanswered(const std::string& id, const device::DeviceIdentity& sender);
    void receiveData(const std::string& id, const Running& run, const ApprovedTransfer& approved, std::stop_token stop);
    std::optional<TransferRejection> resumeRequested(const device::DeviceIdentity& peer,
                                                     const wire::TransferBinding& binding);
    void consent(const std::string& jobId, bool accepted);

    // Prompts.
    bool compare(const std::string& id, const session::PairingChallenge& challenge, const std::string& deviceName,
                 std::stop_token stop);

    // Resuming.
    void resume(const std::string& jobId, bool automatic, std::stop_token stop);
    void requestResume(const TransferJob& job, std::stop_token stop);
    void endResumeRequest(const TransferJob& job, const ResumeRef& request, const std::exception_ptr& failure);
    std::optional<std::int64_t> approvalEpoch(const std::string& id) const;
    std::int32_t retriesOf(const std::string& id) const;

    const std::shared_ptr<store::Store> store_;
    const std::shared_ptr<TransferConnections> connections_;
    const std::shared_ptr<ContentReader> contentAccess_;
    const SinkFactory createSink_;
    const std::shared_ptr<runtime::Clock> clock_;

    // Job lists published under it reach subscribers once it is released.
    mutable DeliveringLock lock_{[this] { snapshots_.deliver(); }};
    std::mutex identityLock_; // only ever tried
    runtime::StateFlow<TransferJobList> snapshots_{TransferJobList()};
    runtime::StateFlow<std::shared_ptr<IdentityConfirmation>> confirmation_{nullptr};
    runtime::StateFlow<UnavailableMap> unavailable_{UnavailableMap()};
    TransferAdmission admission_;
    runtime::WakeSignal wake_;

    // Guarded by lock_.
    JobMap<TransferJob> records_;
    JobMap<std::int64_t> rowIds_;
    JobMap<Outgoing> outgoing_;
    JobMap<RunningRef> running_;
    JobMap<ResumeRef> resumeRequests_;
    JobMap<std::int32_t> retries_;
    JobMap<Reconnect> reconnects_;
    // Outgoing jobs whose last request the receiver answered BUSY although it had approved the
    // transfer: it holds the transfer paused itself.
    std::set<std::string, std::less<>> heldByReceiver_;
    bool closing_ = false;

    runtime::OneShot<void> initialized_;
    runtime::Scope scope_; // last: its threads use everything above
};

} // namespace tandrel::transfer
