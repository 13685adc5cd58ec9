#pragma once

#include "crypto/KeyPair.h"
#include "device/DeviceEndpoint.h"
#include "device/DeviceIdentity.h"
#include "store/EpochClock.h"
#include "store/SqlDriver.h"
#include "store/TandrelDb.h"
#include "store/TandrelRows.h"
#include "store/TransferStore.h"
#include "store/TrustAuthorization.h"
#include "store/TrustAuthorizationList.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tandrel::store {

// The owner of the device's identity key pair, of the peers with their trust flag and trust
// epoch, and of the live trust authorizations; it hands out the transfer store over the same
// database and clock.
//
// A peer's trust epoch numbers its periods of trust: 1 when a key is first trusted, one more when
// it is forgotten, one more when it is trusted anew, so a row's epoch is odd exactly when it is
// trusted. Whatever was granted under an epoch holds only while the row still has it.
//
// No lock: every multi-statement change is one database transaction, and the live grants are a
// copy-on-write list. Revocation callbacks run on the thread that forgets or closes, after the
// forget committed, with no lock held. A change of a peer's trust marks the grants it ends, of
// this store and of every other store of the process on the same file, inside its transaction,
// so a grant's check needs no database. A change made by another process is not seen at all:
// that is sound only because the app refuses a second app on the same state directory (its state
// lock), so nothing may count on a revocation reaching across processes. Always held by a
// shared_ptr (see create), since its grants refer back to it.
class Store final : public std::enable_shared_from_this<Store> {
    struct Key {
        explicit Key() = default;
    };

public:
    using Callback = TrustAuthorization::Callback;

    static std::shared_ptr<Store> create(std::shared_ptr<SqlDriver> driver, EpochClock clock);
    Store(Key, std::shared_ptr<SqlDriver> driver, EpochClock clock);
    // Closes when nobody did; a failing revocation callback can no longer be reported here.
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    TransferStore& transfers() noexcept { return transfers_; }

    // The stored key pair; `generate` runs only while none is stored, and the pair returned is
    // always the one read back from the row. It is read from the database once and then kept, so
    // a connection never waits on the database's writer for it.
    KeyPair identity(const std::function<KeyPair()>& generate);

    // Stores the key as trusted (a new row at epoch 1, a forgotten one at its next epoch) with
    // the name, host and port given; an absent host or port clears the stored one. Grants for the
    // key pinned to another epoch fail their next check.
    Peer upsertPeer(std::span<const std::uint8_t> staticPublic, std::string_view name,
                    std::optional<std::string_view> host = std::nullopt,
                    std::optional<std::int32_t> port = std::nullopt);
    // Trusted rows only.
    std::optional<Peer> peerByKey(std::span<const std::uint8_t> staticPublic) const;
    // Trusted peers, latest pairing first, then higher id first.
    std::vector<Peer> peers() const;
    std::optional<Peer> latestPeer() const;

    // The name a trusted peer now goes by; true when a stored name changed. Trust, pairing time
    // and address stay as they are.
    bool renamePeer(const device::DeviceIdentity& identity, std::string_view name);

    // Forgets a trusted row (its epoch moves on) and revokes every live grant for the key, whether
    // or not a row was found: marked before the commit, their callbacks run after it. True when a
    // trusted row was forgotten.
    bool forgetPeer(const device::DeviceIdentity& identity);

    // A grant that requires trust, pinned to the epoch of the Peer value the caller read: a stale
    // value fails at once with TrustRevoked, leaving no grant and never running the callback.
    std::shared_ptr<TrustAuthorization> authorize(const Peer& peer, Callback onRevoked);
    // A pairing grant, pinned to the key's current epoch (0 when no row exists).
    std::shared_ptr<TrustAuthorization> beginPairing(const device::DeviceIdentity& identity, Callback onRevoked);

    // A grant's check against the peer row, as a grant is made and as a pairing commits its trust;
    // TrustRevoked when it does not hold.
    void check(const TrustAuthorization& authorization) const;

    // Commits the trust of a pairing: the check and the upsert in one transaction.
    Peer trust(TrustAuthorization& authorization, std::string_view name,
               std::optional<std::string_view> host = std::nullopt, std::optional<std::int32_t> port = std::nullopt);

    // Stores the address a trusted session reached the peer at, only while the peer is still
    // trusted at the epoch the caller read.
    void rememberEndpoint(const Peer& peer, const device::DeviceEndpoint& endpoint);

    // Revokes every live grant, then closes the database handle, also when a callback failed;
    // that failure is raised afterwards. Later calls do nothing.
    void close();

private:
    friend class TrustAuthorization;

    // The stores a change of trust reached, held until its transaction has ended: the last
    // reference to one must not go (running its close and its callbacks) under the writer's lock.
    using Held = std::vector<std::shared_ptr<Store>>;

    std::shared_ptr<TrustAuthorization> watch(const device::DeviceIdentity& identity, std::int64_t epoch,
                                              bool requiresTrust, Callback onRevoked);
    void release(const TrustAuthorization& authorization);
    // The upsert, its row read back and the grants it ends marked, inside the caller's transaction.
    Peer storePeer(Held& held, std::span<const std::uint8_t> staticPublic, std::string_view name,
                   std::optional<std::string_view> host, std::optional<std::int32_t> port);
    // Marks every grant revoked, then runs their callbacks; the first failure is raised after the
    // last, later ones attached to it.
    static void revoke(const TrustAuthorizationList::Grants& grants);
    // The grants that this call marked revoked, and the running of their callbacks.
    static TrustAuthorizationList::Grants mark(const TrustAuthorizationList::Grants& grants);
    static void notifyRevoked(const TrustAuthorizationList::Grants& marked);
    // Marks the grants for `identity` that `ends` picks as failing from now on, with no callback,
    // in this store and in every other store of the process on the same file; the stores of the
    // process go into `held`.
    void lapse(Held& held, std::span<const std::uint8_t> key,
               const std::function<bool(const TrustAuthorization&)>& ends) const;

    std::shared_ptr<SqlDriver> driver_;
    // The database file as every store of the process names it (absolute and normal).
    const std::filesystem::path file_;
    std::once_flag listed_; // entered in the process's list of stores with its first grant
    EpochClock clock_;
    std::mutex identityMutex_;
    std::optional<KeyPair> identity_; // guarded by identityMutex_
    std::unique_ptr<TandrelDb> database_;
    TransferStore transfers_;
    const TandrelQueries& queries_;
    std::atomic<bool> closed_{false};
    TrustAuthorizationList authorizations_;
};

// A store over a new handle on "tandrel.db" in `directory`. Opens no file: the first operation
// does, and a failure to open or migrate surfaces there.
std::shared_ptr<Store> openStore(const std::filesystem::path& directory, EpochClock clock = systemEpochClock());

} // namespace tandrel::store
