#pragma once

#include "device/DeviceIdentity.h"

#include <cstdint>
#include <functional>
#include <memory>

// What a session holds of a trust authorization of the store: one peer identity at one trust
// epoch, re-checked before every message and closed when the session ends.
namespace tandrel::session {

class TrustBinding {
public:
    virtual ~TrustBinding() = default;

    // Fails with TrustRevoked once the authorization no longer holds.
    virtual void check() = 0;
    // True once the trust it stands for was withdrawn (revoked, or ended by a change of trust made
    // elsewhere), whether or not its callback has run yet; closing alone withdraws nothing.
    virtual bool withdrawn() const noexcept = 0;
    // Ends the authorization; only the first call has an effect.
    virtual void close() = 0;
    virtual device::DeviceIdentity identity() const = 0;
    virtual std::int64_t epoch() const = 0;
};

// Issues an authorization for one peer, checked at once (TrustRevoked when it does not hold).
// `onRevoked` runs once, on the thread that revokes it.
using TrustAuthorizer = std::function<std::shared_ptr<TrustBinding>(std::function<void()> onRevoked)>;

} // namespace tandrel::session
