/*
 * Joins the peer rows in the database to the grants held in memory, so that a change of trust ends
 * the grants made under the earlier one. A new grant goes into its store's list first and is
 * checked against the peer row after, and a store enters a process-wide list with its first grant.
 * Storing or forgetting a peer writes the row and, in the same transaction, walks that
 * process-wide list to flag the grants it ends. A forget also marks this store's own grants
 * revoked and runs their callbacks once the transaction call has returned.
 */
#include "store/Store.h"

#include "runtime/Failure.h"
#include "session/TransportException.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace tandrel::store {

namespace {

// Only our own failures carry suppressed ones; a foreign first failure goes on alone.
// The row's private key moves into the pair, which wipes the vector it came in.
KeyPair keyPairOf(Local_identity row) {
    return KeyPair(row.static_public, std::move(row.static_private));
}

// Closes a grant on every way out of a scope.
class ClosingGrant {
public:
    // The destructor dereferences the pointer unconditionally, so it must not be null; authorize
    // meets this by returning a grant or throwing.
    explicit ClosingGrant(std::shared_ptr<TrustAuthorization> grant) : grant_(std::move(grant)) {}
    ~ClosingGrant() { grant_->close(); }
    ClosingGrant(const ClosingGrant&) = delete;
    ClosingGrant& operator=(const ClosingGrant&) = delete;
    TrustAuthorization& operator*() const { return *grant_; }

private:
    std::shared_ptr<TrustAuthorization> grant_;
};

// The stores of this process that handed out grants: a change of trust through one of them reaches
// the grants of every other one on the same file.
struct ListedStores {
    std::mutex mutex;
    // Weak, so that being listed keeps no store alive. An expired entry stays until another store
    // registers and sweeps it out.
    std::vector<std::weak_ptr<Store>> stores; // guarded by mutex
};

ListedStores& listedStores() {
    static ListedStores listed;
    return listed;
}

// Grants of two stores affect each other only when these paths compare equal, so links and dot
// segments are resolved first. The file need not exist yet. On an error the path is only tidied as
// text, as a/./b/../c becomes a/c.
std::filesystem::path normalFile(const std::filesystem::path& file) {
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(file, error);
    return error ? file.lexically_normal() : resolved;
}

} // namespace

std::shared_ptr<Store> Store::create(std::shared_ptr<SqlDriver> driver, EpochClock clock) {
    // make_shared needs a public constructor; the private Key argument keeps code outside the
    // class from calling it directly.
    return std::make_shared<Store>(Key(), std::move(driver), std::move(clock));
}

// Members are initialised in the order the class declares them, and this depends on it: file_
// reads driver_ because the parameter has been moved from by then, and transfers_ and queries_ are
// built from database_.
Store::Store(Key, std::shared_ptr<SqlDriver> driver, EpochClock clock)
    : driver_(std::move(driver)), file_(normalFile(driver_->file())), clock_(std::move(clock)),
      database_(TandrelDb::create(driver_)), transfers_(*database_, clock_), queries_(database_->tandrelQueries()) {}

Store::~Store() {
    try {
        close();
    } catch (const std::exception&) {
        // A destructor cannot raise; the grants were revoked and the handle closed all the same.
    }
}

// The mutex is held while `generate` runs, so `generate` must not call identity on the same store.
// If it throws, identity_ stays empty and the next call tries again.
KeyPair Store::identity(const std::function<KeyPair()>& generate) {
    std::lock_guard lock(identityMutex_);
    if (identity_) {
        return *identity_;
    }
    // Looking for the row and inserting it share one write transaction, so two handles on the same
    // file cannot both find none and each store a pair.
    identity_ = database_->transactionWithResult([&] {
        if (auto row = queries_.selectIdentity().executeAsOneOrNull()) {
            return keyPairOf(std::move(*row));
        }
        const KeyPair generated = generate();
        queries_.insertIdentity(generated.privateKey(), generated.publicKey(), clock_());
        return keyPairOf(queries_.selectIdentity().executeAsOne());
    });
    return *identity_;
}

Peer Store::upsertPeer(std::span<const std::uint8_t> staticPublic, std::string_view name,
                       std::optional<std::string_view> host, std::optional<std::int32_t> port) {
    // Declared outside the body so that the references lapse collects outlive the commit or
    // rollback.
    Held held;
    return database_->transactionWithResult([&] { return storePeer(held, staticPublic, name, host, port); });
}

Peer Store::storePeer(Held& held, std::span<const std::uint8_t> staticPublic, std::string_view name,
                      std::optional<std::string_view> host, std::optional<std::int32_t> port) {
    std::optional<std::int64_t> widened;
    if (port) {
        widened = *port;
    }
    queries_.upsertPeer(staticPublic, name, host, widened, clock_());
    Peer peer = queries_.peerByKey(staticPublic).executeAsOne();
    // Only the epoch just read back stays valid. Trusting a peer forgotten at epoch 2 moves it to
    // 3 and ends grants pinned to 2; storing an already trusted peer keeps its epoch and its
    // grants.
    lapse(held, staticPublic, [&peer](const TrustAuthorization& grant) { return grant.epoch() != peer.trust_epoch; });
    return peer;
}

std::optional<Peer> Store::peerByKey(std::span<const std::uint8_t> staticPublic) const {
    return queries_.peerByKey(staticPublic).executeAsOneOrNull();
}

std::vector<Peer> Store::peers() const {
    return queries_.allPeers().executeAsList();
}

std::optional<Peer> Store::latestPeer() const {
    return queries_.latestPeer().executeAsOneOrNull();
}

bool Store::renamePeer(const device::DeviceIdentity& identity, std::string_view name) {
    return queries_.renamePeer(name, identity.bytes()) > 0;
}

bool Store::forgetPeer(const device::DeviceIdentity& identity) {
    const auto key = identity.bytes();
    Held held;
    TrustAuthorizationList::Grants marked;
    bool found = false;
    try {
        // Marked before the commit, so that no check passes once the forget is on the disk; a
        // rollback after the marks costs the peer's sessions only a needless end.
        found = database_->transactionWithResult([&] {
            // Read before the forget, because peerByKey finds trusted rows only and would return
            // nothing afterwards.
            const bool trusted = queries_.peerByKey(key).executeAsOneOrNull().has_value();
            queries_.forgetPeer(key);
            if (trusted) {
                // Reaches grants of the other stores on this file, which get no callback; this
                // store's own are also marked revoked below.
                lapse(held, key, [](const TrustAuthorization&) { return true; });
            }
            TrustAuthorizationList::Grants matching;
            for (const auto& grant : *authorizations_.snapshot()) {
                if (grant->identity() == identity) {
                    matching.push_back(grant);
                }
            }
            auto newly = mark(matching);
            marked.insert(marked.end(), newly.begin(), newly.end());
            return trusted;
        });
    } catch (...) {
        // A rollback does not undo the marks, so the callbacks of grants already marked still run
        // before the original failure goes on.
        const auto failure = std::current_exception();
        try {
            notifyRevoked(marked);
        } catch (...) {
            runtime::attachSuppressed(failure, std::current_exception());
        }
        std::rethrow_exception(failure);
    }
    notifyRevoked(marked);
    return found;
}

std::shared_ptr<TrustAuthorization> Store::authorize(const Peer& peer, Callback onRevoked) {
    return watch(device::DeviceIdentity(peer.static_public), peer.trust_epoch, true, std::move(onRevoked));
}

std::shared_ptr<TrustAuthorization> Store::beginPairing(const device::DeviceIdentity& identity, Callback onRevoked) {
    const auto row = queries_.peerRecordByKey(identity.bytes()).executeAsOneOrNull();
    // Reads the row even when the peer is forgotten. A pairing begun at epoch 2 is pinned to 2,
    // and fails its check if another pairing trusts the key first and moves it to 3.
    return watch(identity, row ? row->trust_epoch : 0, false, std::move(onRevoked));
}

std::shared_ptr<TrustAuthorization> Store::watch(const device::DeviceIdentity& identity, std::int64_t epoch,
                                                 bool requiresTrust, Callback onRevoked) {
    // Done before the grant is added, so that a change of trust through another store can find it.
    // If this throws, the flag stays unset and the next grant tries again.
    std::call_once(listed_, [this] {
        auto& listed = listedStores();
        std::lock_guard lock(listed.mutex);
        std::erase_if(listed.stores, [](const std::weak_ptr<Store>& store) { return store.expired(); });
        listed.stores.push_back(weak_from_this());
    });
    // Registered before its first check: a change of trust that commits at any moment either
    // fails that check or finds the grant in the list.
    std::shared_ptr<TrustAuthorization> grant(
        new TrustAuthorization(identity, epoch, requiresTrust, weak_from_this(), std::move(onRevoked)));
    authorizations_.add(grant);
    try {
        grant->check();
        check(*grant);
    } catch (...) {
        grant->close();
        throw;
    }
    return grant;
}

void Store::check(const TrustAuthorization& authorization) const {
    if (closed_.load()) {
        throw session::TrustRevoked();
    }
    const auto row = queries_.peerRecordByKey(authorization.identity_.bytes()).executeAsOneOrNull();
    // A missing row counts as epoch 0, the value beginPairing pins for an unknown key, so that
    // pairing holds until a row appears at epoch 1.
    const std::int64_t current = row ? row->trust_epoch : 0;
    if (current != authorization.epoch_) {
        throw session::TrustRevoked();
    }
    // Equal epochs are not enough here: a grant pinned to 0 would match a missing row, and one
    // pinned to 2 a forgotten peer.
    if (authorization.requiresTrust_ && (!row || row->trusted != 1)) {
        throw session::TrustRevoked();
    }
}

Peer Store::trust(TrustAuthorization& authorization, std::string_view name, std::optional<std::string_view> host,
                  std::optional<std::int32_t> port) {
    Held held;
    return database_->transactionWithResult([&] {
        // Both checks run under the write transaction, so no forget can commit between them and
        // the upsert.
        authorization.check();
        check(authorization);
        // Pairing a new key lapses its own grant, pinned to 0 while the row is now at 1; the
        // returned Peer carries the epoch to authorize with.
        return storePeer(held, authorization.identity_.bytes(), name, host, port);
    });
}

void Store::rememberEndpoint(const Peer& peer, const device::DeviceEndpoint& endpoint) {
    const ClosingGrant grant(authorize(peer, [] {}));
    // The check in authorize ran before this transaction began and a forget may have committed
    // since, so both checks are repeated here.
    database_->transaction([&] {
        (*grant).check();
        check(*grant);
        queries_.updatePeerEndpoint(endpoint.host(), std::int64_t{endpoint.port()}, peer.id, peer.trust_epoch);
    });
}

void Store::release(const TrustAuthorization& authorization) {
    authorizations_.remove(authorization);
}

void Store::revoke(const TrustAuthorizationList::Grants& grants) {
    // Every grant fails its checks before the first callback runs, whatever the callbacks do.
    notifyRevoked(mark(grants));
}

TrustAuthorizationList::Grants Store::mark(const TrustAuthorizationList::Grants& grants) {
    TrustAuthorizationList::Grants marked;
    for (const auto& grant : grants) {
        // Only grants newly marked by this call are returned, so a forget that overlaps a close
        // does not run the same callback twice.
        if (grant->markRevoked()) {
            marked.push_back(grant);
        }
    }
    return marked;
}

void Store::notifyRevoked(const TrustAuthorizationList::Grants& marked) {
    std::exception_ptr first;
    for (const auto& grant : marked) {
        try {
            if (grant->onRevoked_) {
                grant->onRevoked_();
            }
        } catch (...) {
            if (first) {
                runtime::attachSuppressed(first, std::current_exception());
            } else {
                first = std::current_exception();
            }
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

void Store::lapse(Held& stores, std::span<const std::uint8_t> key,
                  const std::function<bool(const TrustAuthorization&)>& ends) const {
    // An index, not an iterator, since push_back may reallocate; stores added by an earlier call
    // are skipped.
    const auto first = stores.size();
    {
        auto& listed = listedStores();
        // The list is locked only while references are copied out, not while grants are examined.
        std::lock_guard lock(listed.mutex);
        for (const auto& entry : listed.stores) {
            if (auto store = entry.lock()) {
                stores.push_back(std::move(store));
            }
        }
    }
    for (auto store = stores.begin() + static_cast<std::ptrdiff_t>(first); store != stores.end(); ++store) {
        if ((*store)->file_ != file_) {
            continue;
        }
        for (const auto& grant : *(*store)->authorizations_.snapshot()) {
            const auto bytes = grant->identity_.bytes();
            if (std::ranges::equal(bytes, key) && ends(*grant)) {
                grant->lapsed_.store(true);
            }
        }
    }
}

void Store::close() {
    bool expected = false;
    // Set before the list is taken: a grant added too late for takeAll then finds the store closed
    // in its check. A second caller returns at once, perhaps before the first has finished.
    if (!closed_.compare_exchange_strong(expected, true)) {
        return;
    }
    std::exception_ptr failure;
    try {
        revoke(*authorizations_.takeAll());
    } catch (...) {
        failure = std::current_exception();
    }
    driver_->close();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::shared_ptr<Store> openStore(const std::filesystem::path& directory, EpochClock clock) {
    return Store::create(TandrelDb::driver(directory), std::move(clock));
}

} // namespace tandrel::store
