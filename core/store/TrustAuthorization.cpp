/*
 * Fails a grant's check once one of its flags is set or its store is closed or gone;
 * compare-and-exchange lets one caller win the revocation and one the close.
 */
#include "store/TrustAuthorization.h"

#include "session/TransportException.h"
#include "store/Store.h"

#include <utility>

namespace tandrel::store {

TrustAuthorization::TrustAuthorization(device::DeviceIdentity identity, std::int64_t epoch, bool requiresTrust,
                                       std::weak_ptr<Store> store, Callback onRevoked)
    : identity_(std::move(identity)), epoch_(epoch), requiresTrust_(requiresTrust), store_(std::move(store)),
      onRevoked_(std::move(onRevoked)) {}

void TrustAuthorization::check() {
    if (ended_.load() || revoked_.load() || lapsed_.load()) {
        throw session::TrustRevoked();
    }
    const auto store = store_.lock();
    if (!store || store->closed_.load()) {
        throw session::TrustRevoked();
    }
}

bool TrustAuthorization::markRevoked() noexcept {
    bool expected = false;
    return revoked_.compare_exchange_strong(expected, true);
}

void TrustAuthorization::revoke() {
    // After a separate markRevoked this runs no callback; running it is left to whoever made the
    // mark.
    if (markRevoked() && onRevoked_) {
        onRevoked_();
    }
}

void TrustAuthorization::close() {
    bool expected = false;
    if (!ended_.compare_exchange_strong(expected, true)) {
        return;
    }
    // The ended flag is already set, so checks fail even while the store is still releasing the
    // grant.
    if (const auto store = store_.lock()) {
        store->release(*this);
    }
}

} // namespace tandrel::store
