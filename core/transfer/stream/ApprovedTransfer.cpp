/*
 * Limits a secure session to the one transfer that was approved. ApprovedTransfer forwards to a
 * shared Grant, which is also the message channel handed out by channel(). Each message sent or
 * received passes checkMessage, which compares its direction, binding, entry and sizes with a
 * snapshot of the manifest taken at construction. Separately, the validate methods let other
 * holders ask whether an identity and a manifest still fit the grant. A lost permission or a
 * mismatch there or in a message surfaces as a TransportException, a matching cancel as
 * TransferCancelled.
 */
#include "transfer/stream/ApprovedTransfer.h"

#include "session/SecureSession.h"
#include "session/TransportException.h"
#include "transfer/stream/DataPhase.h"
#include "transfer/stream/TransferCancelled.h"
#include "wire/AssetAbort.h"
#include "wire/AssetEnd.h"
#include "wire/AssetResult.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/Error.h"
#include "wire/TransferCancel.h"
#include "wire/TransferEntryAbort.h"
#include "wire/TransferFinished.h"
#include "wire/TransferReady.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::transfer {
namespace {

using session::TransportException;

constexpr std::size_t kDigestSize = 32;

// The entry a data message names, and whether that message may only travel toward the receiver.
struct NamedEntry {
    const std::string* id;
    bool towardReceiverOnly;
};

// The returned id points into the message, so it may be used only while the message lives.
// Messages that name no entry give nullopt.
std::optional<NamedEntry> namedEntry(const wire::Msg& message) {
    if (const auto* chunk = dynamic_cast<const wire::Chunk*>(&message)) {
        return NamedEntry{&chunk->sourceKey(), true};
    }
    if (const auto* end = dynamic_cast<const wire::AssetEnd*>(&message)) {
        return NamedEntry{&end->sourceKey(), true};
    }
    if (const auto* abort = dynamic_cast<const wire::AssetAbort*>(&message)) {
        return NamedEntry{&abort->sourceKey(), true};
    }
    if (const auto* abort = dynamic_cast<const wire::TransferEntryAbort*>(&message)) {
        return NamedEntry{&abort->entryId(), true};
    }
    if (const auto* result = dynamic_cast<const wire::AssetResult*>(&message)) {
        // The result for an entry is the one message here that travels back to the sender.
        return NamedEntry{&result->sourceKey(), false};
    }
    return std::nullopt;
}

// Checks one chunk on its own, without knowing which chunks came before it.
bool chunkFits(const wire::Chunk& chunk, const TransferEntry& entry) {
    const auto length = static_cast<std::int64_t>(chunk.data().size());
    if (chunk.index() < 0 || length < 1 || length > kChunkSize || chunk.digest().size() != kDigestSize) {
        return false;
    }
    const auto size = entry.size();
    // With no approved size there is no end to measure against, so only the limits on the chunk
    // itself apply.
    if (!size) {
        return true;
    }
    // The index is widened before the multiplication so that the product is computed in 64 bits.
    // Testing the offset first keeps the subtraction from going negative. For an entry of
    // kChunkSize + 1 bytes, the chunk with index 1 starts at kChunkSize and may carry 1 byte.
    const std::int64_t offset = static_cast<std::int64_t>(chunk.index()) * kChunkSize;
    return offset <= *size && length <= *size - offset;
}

bool endFits(const wire::AssetEnd& end, const TransferEntry& entry) {
    // The stated count must be the one that the stated size yields, so an end message cannot
    // contradict itself even when the entry's size is unknown.
    if (end.totalSize() < 0 || end.chunkCount() < 0 || end.digest().size() != kDigestSize ||
        end.chunkCount() != chunkCount(end.totalSize())) {
        return false;
    }
    const auto size = entry.size();
    return !size || *size == end.totalSize();
}

} // namespace

class ApprovedTransfer::Grant final : public wire::MessageChannel {
public:
    Grant(device::DeviceIdentity remoteIdentity, TransferDirection direction, const TransferManifest& manifest,
          std::optional<std::string> destination, std::shared_ptr<session::SecureSession> session, Live live,
          std::shared_ptr<PendingMessage> first)
        : remoteIdentity(std::move(remoteIdentity)), direction(direction), destination(std::move(destination)),
          session_(std::move(session)), live_(std::move(live)), trustEpoch(session_->trustedEpoch()),
          snapshot(transfer::snapshot(manifest)), binding_(wire::TransferBinding::of(snapshot)),
          first_(std::move(first)) {}

    // The session re-reads its peer's trust before every write and after every read, and its peer
    // never changes once bound: a message going through the session needs only the grant's own
    // liveness checked here. A message read before the grant existed gets the whole check.
    void send(const wire::Msg& message, std::stop_token stop) override {
        checkGranted();
        // Runs before the session is touched, so a message that does not fit is not sent.
        checkMessage(message, true);
        session_->send(message, stop);
    }

    std::shared_ptr<const wire::Msg> receive(std::stop_token stop) override {
        // Held during the whole wait, so readers take turns and the handed-over first message
        // cannot be overtaken by one read from the session.
        std::lock_guard lock(readLock_);
        checkGranted();
        std::shared_ptr<const wire::Msg> message;
        // The exchange empties first_ before waiting, so that message is taken at most once, and
        // later calls read from the session.
        if (auto first = std::exchange(first_, nullptr)) {
            message = *first->wait(stop);
            checkLive();
        } else {
            message = session_->receive(stop);
            // The read may have blocked for long; a message that arrives after the permission
            // ended is dropped by this throw.
            checkGranted();
        }
        checkMessage(*message, false);
        return message;
    }

    // The peer's last word counts however the grant has fared since the break: a cancel of this
    // transfer is still its cancel.
    std::shared_ptr<const wire::Msg> receiveLastWord(std::stop_token stop) override {
        std::lock_guard lock(readLock_);
        auto message = session_->receiveLastWord(stop);
        checkMessage(*message, false);
        return message;
    }

    // Takes no readLock_, so it does not have to wait for a receive in progress.
    void close() override { session_->close(); }

    Delivery delivery() noexcept override { return session_->delivery(); }

    // Called without a common lock: a send beside a waiting receive can run live_ on two threads,
    // which the callback must allow.
    void checkGranted() const {
        if (!live_()) {
            throw TransportException("transfer permission is no longer valid");
        }
    }

    void checkLive() const {
        // Asks the session as well, so unlike checkGranted it can also fail because the session no
        // longer gives its peer's identity.
        if (!live_() || session_->trustedIdentity() != remoteIdentity) {
            throw TransportException("transfer permission is no longer valid");
        }
    }

    void validate(const device::DeviceIdentity& identity, const TransferManifest& manifest) const {
        checkLive();
        checkFits(identity, manifest);
    }

    // A dead grant throws, while a live grant for another identity, transfer or digest returns
    // false. Callers have to handle both.
    bool liveFor(const device::DeviceIdentity& identity, std::string_view transferId,
                 std::string_view manifestDigest) const {
        checkLive();
        return identity == remoteIdentity && transferId == binding_.transferId() &&
               manifestDigest == binding_.manifestDigest();
    }

    void validateArrived(const device::DeviceIdentity& identity, const TransferManifest& manifest) const {
        // checkLive would be too strict here, since it lets the failure of an ended connection
        // through.
        checkGranted();
        std::optional<device::DeviceIdentity> trusted;
        try {
            trusted = session_->trustedIdentity();
        } catch (const session::TrustRevoked&) {
            // Rethrown so that revoked trust does not end up in the handler below, which swallows
            // its exception.
            throw;
        } catch (const TransportException&) {
            // The connection ended after the data arrived under the grant: that does not undo it.
        }
        // When the session gave no identity this test is skipped, but the caller's identity and
        // manifest are still compared below.
        if (trusted && *trusted != remoteIdentity) {
            throw TransportException("transfer permission is no longer valid");
        }
        checkFits(identity, manifest);
    }

    void checkFits(const device::DeviceIdentity& identity, const TransferManifest& manifest) const {
        if (identity != remoteIdentity || !binds(manifest)) {
            throw TransportException("transfer permission does not match identity or manifest");
        }
    }

private:
    void checkMessage(const wire::Msg& message, bool outgoing) const {
        // True for what a sender writes and for what a receiver reads. On a receiving grant an
        // incoming message gives false == false, hence true.
        const bool towardReceiver = outgoing == (direction == TransferDirection::SEND);
        // Comes first and holds for both directions. A cancel with another binding is not
        // honoured: it falls through and ends as an unexpected message.
        if (const auto* cancel = dynamic_cast<const wire::TransferCancel*>(&message);
            cancel != nullptr && cancel->binding() == binding_) {
            throw TransferCancelled();
        }
        // These two concern the session rather than an entry, so they pass either way without a
        // binding.
        if (dynamic_cast<const wire::Bye*>(&message) != nullptr ||
            dynamic_cast<const wire::Error*>(&message) != nullptr) {
            return;
        }
        // Ready and finished answers are accepted only on their way to the sender. Going the other
        // way they name no entry and are refused below.
        if (!towardReceiver) {
            const wire::TransferBinding* binding = nullptr;
            if (const auto* ready = dynamic_cast<const wire::TransferReady*>(&message)) {
                binding = &ready->binding();
            } else if (const auto* finished = dynamic_cast<const wire::TransferFinished*>(&message)) {
                binding = &finished->binding();
            }
            if (binding != nullptr) {
                if (*binding != binding_) {
                    throw TransportException("transfer response does not match permission");
                }
                return;
            }
        }
        const auto named = namedEntry(message);
        // Refuses a message travelling the wrong way, such as an AssetResult sent toward the
        // receiver.
        if (!named || named->towardReceiverOnly != towardReceiver) {
            throw TransportException("unexpected message in an approved transfer");
        }
        const auto* found = snapshot.findEntry(*named->id);
        if (found == nullptr) {
            throw TransportException("entry was not approved");
        }
        const TransferEntry& entry = *found;
        // Limited to data going to the receiver, so a result that names a folder may still travel
        // back.
        if (towardReceiver && entry.kind() == TransferContentKind::FOLDER) {
            throw TransportException("folder cannot carry file data");
        }
        if (const auto* chunk = dynamic_cast<const wire::Chunk*>(&message);
            chunk != nullptr && !chunkFits(*chunk, entry)) {
            throw TransportException("chunk exceeds the approved entry");
        }
        if (const auto* end = dynamic_cast<const wire::AssetEnd*>(&message); end != nullptr && !endFits(*end, entry)) {
            throw TransportException("termination does not match the approved entry");
        }
    }

public:
    const device::DeviceIdentity remoteIdentity;
    const TransferDirection direction;
    const std::optional<std::string> destination;

private:
    const std::shared_ptr<session::SecureSession> session_;
    const Live live_;

public:
    // Members are initialised in the order they are declared, not in that of the initialiser list.
    // session_ must stay above trustEpoch, which reads it, and snapshot above binding_, which is
    // computed from it.
    const std::int64_t trustEpoch;
    const TransferManifest snapshot;

private:
    // A manifest's body never changes, so one found to bind is not encoded and hashed again: a
    // receive checks its grant on every chunk and every completion, and a manifest of thousands
    // of entries would cost that each time.
    bool binds(const TransferManifest& manifest) const {
        {
            std::lock_guard lock(boundMutex_);
            if (std::any_of(bound_.begin(), bound_.end(), [&](const auto& known) { return manifest.sameAs(known); })) {
                return true;
            }
        }
        // Computed outside the lock so that other callers are not held up by the hashing. A
        // mismatch is not remembered and costs the full computation each time.
        if (wire::TransferBinding::of(manifest) != binding_) {
            return false;
        }
        std::lock_guard lock(boundMutex_);
        // Expired bodies go first, so they do not use up the places counted next. When all places
        // are taken the answer is still true; that manifest is just computed again next time.
        std::erase_if(bound_, [](const auto& known) { return known.expired(); });
        if (bound_.size() < kBoundBodies) {
            bound_.push_back(manifest.body());
        }
        return true;
    }

    // Bodies remembered: the grant's own and the few copies its sink and sender hold.
    static constexpr std::size_t kBoundBodies = 4;

    const wire::TransferBinding binding_;
    mutable std::mutex boundMutex_;
    // Held weakly: a body its holders have let go of is not kept for the grant's sake.
    mutable std::vector<std::weak_ptr<const void>> bound_; // guarded by boundMutex_
    std::mutex readLock_;
    std::shared_ptr<PendingMessage> first_; // guarded by readLock_
};

ApprovedTransfer::ApprovedTransfer(device::DeviceIdentity remoteIdentity, TransferDirection direction,
                                   const TransferManifest& manifest, std::optional<std::string> destination,
                                   std::shared_ptr<session::SecureSession> session, Live live,
                                   std::shared_ptr<PendingMessage> first)
    : grant_(std::make_shared<Grant>(std::move(remoteIdentity), direction, manifest, std::move(destination),
                                     std::move(session), std::move(live), std::move(first))) {}

const device::DeviceIdentity& ApprovedTransfer::remoteIdentity() const noexcept {
    return grant_->remoteIdentity;
}

TransferDirection ApprovedTransfer::direction() const noexcept {
    return grant_->direction;
}

const std::optional<std::string>& ApprovedTransfer::destination() const noexcept {
    return grant_->destination;
}

std::int64_t ApprovedTransfer::trustEpoch() const noexcept {
    return grant_->trustEpoch;
}

TransferManifest ApprovedTransfer::manifest() const {
    return snapshot(grant_->snapshot);
}

// The reference points into the grant and is valid only as long as something keeps the grant
// alive.
wire::MessageChannel& ApprovedTransfer::channel() const noexcept {
    return *grant_;
}

void ApprovedTransfer::validate(const device::DeviceIdentity& identity, const TransferManifest& manifest) const {
    grant_->validate(identity, manifest);
}

bool ApprovedTransfer::liveFor(const device::DeviceIdentity& identity, std::string_view transferId,
                               std::string_view manifestDigest) const {
    return grant_->liveFor(identity, transferId, manifestDigest);
}

void ApprovedTransfer::validateArrived(const device::DeviceIdentity& identity, const TransferManifest& manifest) const {
    grant_->validateArrived(identity, manifest);
}

} // namespace tandrel::transfer
