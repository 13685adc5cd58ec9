/*
 * The returned authorizer keeps a copy of the peer but only a reference to the store, which must
 * outlive it.
 */
#include "session/StoreTrust.h"

#include <utility>

namespace tandrel::session {

TrustAuthorizer storeTrust(store::Store& store, const store::Peer& peer) {
    return [&store, peer](std::function<void()> onRevoked) -> std::shared_ptr<TrustBinding> {
        return store.authorize(peer, std::move(onRevoked));
    };
}

} // namespace tandrel::session
