#include "transfer/coordinator/DefaultTransferCoordinator.h"

#include "device/DiscoveryTxt.h"
#include "runtime/ProcessMemory.h"
#include "session/KnownDevice.h"
#include "session/TransportException.h"
#include "transfer/coordinator/ContentPreflightFailed.h"
#include "transfer/coordinator/CoordinatorPeers.h"
#include "transfer/coordinator/TransferFailureMapping.h"
#include "transfer/stream/RequestTooLarge.h"
#include "transfer/stream/TransferSender.h"
#include "transfer/stream/TransferSource.h"

namespace tandrel::transfer {

using Event = TransferJobEvent;
using State = TransferJobState;

namespace {

constexpr std::string_view kServicePrefix = "mdns:";

// The identity hint a target promises, if any.
std::optional<std::string> hintOf(const device::ConnectionTarget& target) {
    if (const auto* nearby = target.as<device::ConnectionTarget::Nearby>()) {
        return nearby->serviceId().substr(kServicePrefix.size());
    }
    if (const auto* direct = target.as<device::ConnectionTarget::Direct>()) {
        return direct->identityHint();
    }
    return std::nullopt;
}

} // namespace

// Enqueueing.

void DefaultTransferCoordinator::enqueue(const SelectedContent& content, const device::DiscoveredDevice& device,
                                         std::stop_token stop) {
    const auto& advertisement = device.advertisement();
    if (!advertisement.versions().contains(session::SecureSession::kTransferProtocolVersion)) {
        throw session::DeviceUpdateRequired();
    }
    enqueue(content, device::ConnectionTarget::Nearby(device.serviceId()), advertisement.name(), std::move(stop));
}

void DefaultTransferCoordinator::enqueue(const SelectedContent& content, const device::ConnectionTarget& target,
                                         const std::string& name, std::stop_token stop) {
    ready(std::move(stop));
    if (!content.readyToSend()) {
        throw runtime::ArgumentError("unavailable content must be explicitly excluded");
    }
    if (target.as<device::ConnectionTarget::LegacyQr>() != nullptr) {
        throw session::DeviceUpdateRequired();
    }
    // Counted outside the lock: a request that no session can carry never becomes a job.
    requireOneMessage(content.manifest());
    {
        std::lock_guard guard(lock_);
        requireOpen();
        const auto& manifest = content.manifest();
        const std::string id = manifest.transferId();
        if (records_.contains(id)) {
            throw runtime::StateError("sending again requires a new transfer id");
        }
        // A target without a hint stays a draft, whatever device its address had: the run learns
        // from the handshake which device answers, and a trusted one needs no code.
        std::optional<store::Peer> peer;
        if (const auto hint = hintOf(target)) {
            // Trusted peers come most recently paired first, so a shared hint picks the newest.
            for (const auto& candidate : store_->peers()) {
                if (device::DiscoveryTxt::identityHint(identityOf(candidate)) == *hint) {
                    peer = candidate;
                    break;
                }
            }
        }
        const auto job = TransferJob::outgoing(manifest, peer ? std::optional(identityOf(*peer)) : std::nullopt)
                             .transition(Event::Queue{});
        auto& transfers = store_->transfers();
        if (peer) {
            rowIds_.put(
                id,
                transfers.begin(manifest, identityOf(*peer), TransferDirection::SEND, std::nullopt, content.sources())
                    .id);
        } else {
            transfers.saveDraft(content, target, name);
        }
        try {
            persist(job);
        } catch (...) {
            // The job stays unknown to memory; its stored row or draft waits for the next start.
            rowIds_.erase(id);
            throw;
        }
        records_.put(id, job);
        outgoing_.put(id, Outgoing{content, target, name, std::nullopt});
        publish();
    }
    wake_.notify();
}

// One run of an outgoing job.

void DefaultTransferCoordinator::send(const std::string& id,
                                      const std::shared_ptr<TransferAdmission::SendingSlot>& slot,
                                      std::stop_token stop) {
    // What the run freed (its buffers, its decoded messages) goes back to the system at its end.
    const runtime::ReleaseFreedMemory releasing;
    std::shared_ptr<session::SecureSession> session;
    std::exception_ptr escaped;
    RunningRef run;
    {
        std::lock_guard guard(lock_);
        run = *running_.find(id);
    }
    // A first run (only it starts from QUEUED) to an address the user gave, on which nothing
    // ever answered, fails: no connection was made, so there is nothing to resume. One that
    // reached the device (a pairing, or a refusal) and then lost it waits, paused, as does a
    // discovered device that does not answer.
    bool firstRun = false;
    bool typedAddress = false;
    bool reached = false;
    try {
        std::optional<Outgoing> outgoing;
        {
            std::lock_guard guard(lock_);
            requireOwned(*run);
            heldByReceiver_.erase(id);
            if (records_.at(id).state() == State::QUEUED) {
                firstRun = true;
                update(id, Event::Connect{});
            }
            outgoing = *outgoing_.find(id);
        }
        typedAddress = outgoing->target.as<device::ConnectionTarget::Direct>() != nullptr;
        const auto& manifest = outgoing->content.manifest();
        // A job queued before its size was checked at queueing fails here, before any file is
        // opened or any connection made.
        requireOneMessage(manifest);
        const TransferSource source(outgoing->content, contentAccess_);
        auto missing = source.preflight(stop);
        if (!missing.empty()) {
            unavailable_.update([&](const UnavailableMap& current) {
                auto next = current;
                next.insert_or_assign(id, missing);
                return next;
            });
            // A receiver that approved the transfer holds part of it and waits to go on: the run
            // goes on to it, and each entry that can no longer be read is aborted there as the
            // data phase reaches it, which ends the entry on both sides and frees its partial file.
            bool approved = false;
            {
                std::lock_guard guard(lock_);
                approved = approvalEpoch(id).has_value();
            }
            if (!approved) {
                throw ContentPreflightFailed(std::move(missing));
            }
        }
        const auto peer = trustedPeer(id, *outgoing, reached, stop);
        const auto identity = identityOf(peer);
        {
            std::lock_guard guard(lock_);
            requireOwned(*run);
            // Pairing made the draft a job row here; a known peer's row is checked again.
            const auto row = store_->transfers().begin(manifest, identity, TransferDirection::SEND, std::nullopt,
                                                       outgoing->content.sources());
            rowIds_.put(id, row.id);
            update(id, Event::IdentityVerified{identity});
        }
        session = openTrusted(id, peer, *outgoing, reached, stop);
        if (session->protocolVersion() != session::SecureSession::kTransferProtocolVersion) {
            throw session::DeviceUpdateRequired();
        }
        {
            std::lock_guard guard(lock_);
            if (auto* running = running_.find(id)) {
                (*running)->session = session;
            }
        }
        const auto consent = admission_.send(
            session, manifest, slot.get(),
            [&](const ApprovedTransfer& approved, std::stop_token phase) {
                change(id, *run, Event::Accepted{});
                try {
                    auto report = TransferSender::send(
                        approved, source, *store_,
                        [&](const TransferProgress& reported) { progress(id, *run, reported); }, phase);
                    finish(id, *run, std::move(report));
                } catch (...) {
                    // Else the receiver keeps the transfer paused, waiting for a send that has ended.
                    tellEnded(id, *run, approved.channel(), std::current_exception());
                    throw;
                }
            },
            stop);
        if (const auto reason = consent.reason()) {
            declined(id, *run, *reason);
        }
    } catch (...) {
        auto failure = std::current_exception();
        if (firstRun && typedAddress && !reached && !session && nothingAnswered(failure)) {
            failure = std::make_exception_ptr(DeviceNotReached(failure));
        }
        try {
            failed(id, *run, failure);
        } catch (...) {
            escaped = std::current_exception();
        }
    }
    if (session) {
        session->close();
    }
    slot->close();
    {
        std::lock_guard guard(lock_);
        running_.erase(id);
    }
    if (escaped) {
        std::rethrow_exception(escaped);
    }
}

store::Peer DefaultTransferCoordinator::trustedPeer(const std::string& id, const Outgoing& outgoing, bool& reached,
                                                    std::stop_token stop) {
    std::optional<device::DeviceIdentity> known;
    {
        std::lock_guard guard(lock_);
        known = records_.at(id).peer();
    }
    if (known) {
        if (auto peer = store_->peerByKey(known->bytes())) {
            return *peer;
        }
        // Forgotten since the job was queued.
        throw session::TrustRevoked();
    }
    return pairFor(id, outgoing, std::nullopt, reached, std::move(stop));
}

store::Peer DefaultTransferCoordinator::pairFor(const std::string& id, const Outgoing& outgoing,
                                                const std::optional<device::DeviceIdentity>& expected, bool& reached,
                                                std::stop_token stop) {
    // A target that promised no identity is whichever device answers. One that this device
    // already trusts is reached by a trusted session instead of a code, which that device accepts
    // only while it trusts this one too; else it refuses, and the two pair anew, comparing codes.
    const bool promised = expected.has_value() || hintOf(outgoing.target).has_value();
    session::KnownKey trusted;
    if (!promised) {
        trusted = [this](const device::DeviceIdentity& remote) {
            return store_->peerByKey(remote.bytes()).has_value();
        };
    }
    try {
        auto peer = connections_->pair(
            outgoing.target,
            [this, &id, &outgoing, &expected](const session::PairingChallenge& challenge, std::stop_token prompt) {
                // Another device at the peer's address is never shown as the peer.
                if (expected && challenge.remoteIdentity() != *expected) {
                    throw session::DeviceIdentityChanged();
                }
                change(id, Event::VerificationRequired{});
                return compare(id, challenge, outgoing.name, std::move(prompt));
            },
            trusted, std::move(stop));
        reached = true;
        return peer;
    } catch (const session::KnownDeviceReached& known) {
        reached = true;
        if (auto peer = store_->peerByKey(known.identity().bytes())) {
            return *peer;
        }
        // Forgotten while the handshake ran.
        throw session::TrustRevoked();
    } catch (const session::HandshakeRejected&) {
        // A device closes a first connection unanswered while it is not receiving; a listener
        // without room resets it instead.
        throw FirstConnectionDeclined(std::current_exception());
    }
}

std::unique_ptr<session::SecureSession> DefaultTransferCoordinator::openTrusted(const std::string& id,
                                                                                const store::Peer& peer,
                                                                                const Outgoing& outgoing, bool& reached,
                                                                                std::stop_token stop) {
    const Fallback fallback = [&outgoing] { return outgoing.fallback; };
    try {
        return openSession(peer, outgoing.target, fallback, stop);
    } catch (const session::HandshakeRejected&) {
        // The device refused this device's key: it no longer trusts it (it forgot this device).
        // A new first connection, its code compared on both screens as the first time, replaces
        // the stale pairing on both sides; the device must prove the key stored for it.
        reached = true;
    }
    const auto paired = pairFor(id, outgoing, identityOf(peer), reached, stop);
    change(id, Event::IdentityVerified{identityOf(paired)});
    return openSession(paired, outgoing.target, fallback, std::move(stop));
}

std::unique_ptr<session::SecureSession> DefaultTransferCoordinator::openSession(const store::Peer& peer,
                                                                                const device::ConnectionTarget& target,
                                                                                const Fallback& fallback,
                                                                                std::stop_token stop) {
    std::optional<device::DeviceEndpoint> endpoint;
    try {
        return connections_->open(peer, target, stop);
    } catch (const session::DeviceUnavailable&) {
        endpoint = fallback();
        if (!endpoint) {
            throw;
        }
    }
    // Not discovered now: once more at the address where the peer was last reached.
    return connections_->open(peer, directTarget(peer, *endpoint), std::move(stop));
}

// What a data phase or the receiver's answer reports.

void DefaultTransferCoordinator::progress(const std::string& id, const Running& run, const TransferProgress& reported) {
    bool notifying = false;
    {
        std::lock_guard guard(lock_);
        if (!run.stopped) {
            const auto& job = records_.at(id);
            if (job.state() == State::TRANSFERRING) {
                // A run counts from its own start; the job keeps what earlier runs reached.
                const auto& reached = job.progress();
                update(id,
                       Event::Progress{TransferProgress(std::max(reached.bytes(), reported.bytes()),
                                                        std::max(reached.processedItems(), reported.processedItems()),
                                                        reported.currentEntryId())},
                       false);
            }
            return;
        }
        notifying = run.notifying;
    }
    endStoppedRun(run, notifying);
}

void DefaultTransferCoordinator::finish(const std::string& id, const Running& run, TransferReport report) {
    bool notifying = false;
    {
        std::lock_guard guard(lock_);
        if (!run.stopped) {
            if (records_.at(id).state() == State::TRANSFERRING) {
                update(id, Event::VerifyContent{});
            }
            update(id, Event::Finish{std::move(report).takeItems()});
            return;
        }
        notifying = run.notifying;
    }
    endStoppedRun(run, notifying);
}

void DefaultTransferCoordinator::declined(const std::string& id, const Running& run, TransferRejection reason) {
    bool retry = false;
    bool busy = false;
    {
        std::lock_guard guard(lock_);
        requireOwned(run);
        if (records_.at(id).state() != State::AWAITING_ACCEPTANCE) {
            // Paused or ended while the answer came: that state stands.
            return;
        }
        // A busy receiver of a transfer it had approved before is only busy for now.
        busy = reason == TransferRejection::BUSY && approvalEpoch(id);
        if (busy) {
            // Before the pause shows, so that whoever waits for the answer finds it.
            heldByReceiver_.insert(id);
            update(id, Event::Pause{TransferPauseReason::NETWORK});
            retry = retriesOf(id) < kMaxAutomaticRetries;
        } else {
            update(id, Event::Reject{reason});
        }
    }
    if (retry) {
        retryLater(id);
    } else if (busy) {
        reconnectLater(id);
    }
}

std::optional<std::int64_t> DefaultTransferCoordinator::approvalEpoch(const std::string& id) const {
    const auto* row = rowIds_.find(id);
    if (row == nullptr) {
        return std::nullopt;
    }
    return store_->transfers().get(*row).approval_epoch;
}

std::int32_t DefaultTransferCoordinator::retriesOf(const std::string& id) const {
    const auto* count = retries_.find(id);
    return count == nullptr ? 0 : *count;
}

} // namespace tandrel::transfer
