#pragma once

#include "device/DeviceIdentity.h"
#include "session/TrustBinding.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace tandrel::store {

class Store;

// A live grant of the store that ties its holder to one peer key at one trust epoch. Forgetting
// the peer or closing the store revokes it, which runs its callback once on the revoking thread.
// A check reads no database: every change of the peer's trust, through this store or another
// store of the process on the same file, marks the grant in the same operation, so the next check
// after it fails. Grants have no value equality: each is its own object.
class TrustAuthorization final : public session::TrustBinding {
public:
    using Callback = std::function<void()>;

    TrustAuthorization(const TrustAuthorization&) = delete;
    TrustAuthorization& operator=(const TrustAuthorization&) = delete;

    device::DeviceIdentity identity() const override { return identity_; }
    // The epoch the grant is pinned to: 0 when no peer row existed as a pairing began.
    std::int64_t epoch() const override { return epoch_; }
    // True: the row must exist and stay trusted. False (a pairing): only the epoch must hold.
    bool requiresTrust() const noexcept { return requiresTrust_; }
    // True once revoked; a grant that was only closed reports false.
    bool isRevoked() const noexcept { return revoked_.load(); }
    bool withdrawn() const noexcept override { return revoked_.load() || lapsed_.load(); }

    // TrustRevoked when the grant was closed or revoked, when the store is closed or gone, when the
    // row's epoch moved on, or when trust is required and the row was forgotten. Reads no database:
    // the store marks the grant as each of these happens.
    void check() override;

    // Called by the store: marks the grant revoked and runs the callback, on the calling thread,
    // the first time only. The grant stays in the store's live list until it is closed.
    void revoke();
    // The first half of revoke: marks the grant revoked without running the callback, and says
    // whether this call did. A store marks every grant it revokes before it runs any callback.
    bool markRevoked() noexcept;

    // Ends the grant and takes it out of the store's live list, the first time only. Never runs
    // the callback.
    void close() override;

private:
    friend class Store;

    TrustAuthorization(device::DeviceIdentity identity, std::int64_t epoch, bool requiresTrust,
                       std::weak_ptr<Store> store, Callback onRevoked);

    const device::DeviceIdentity identity_;
    const std::int64_t epoch_;
    const bool requiresTrust_;
    // Weak: a holder may keep its grant past the store's life; the grant then fails its checks.
    const std::weak_ptr<Store> store_;
    const Callback onRevoked_;
    std::atomic<bool> ended_{false};
    std::atomic<bool> revoked_{false};
    // The trust it is pinned to no longer holds, though nobody revoked it here: another store on
    // the file forgot the peer, or the peer was trusted anew at another epoch.
    std::atomic<bool> lapsed_{false};
};

} // namespace tandrel::store
