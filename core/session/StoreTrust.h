#pragma once

#include "session/TrustBinding.h"
#include "store/Store.h"

namespace tandrel::session {

// Binds a session to the store's trust in `peer` at the epoch the caller read: the session ends
// with TrustRevoked once that peer is forgotten or the store closes.
TrustAuthorizer storeTrust(store::Store& store, const store::Peer& peer);

} // namespace tandrel::session
