/*
 * Wraps a reference to a state flow and forwards reads, subscriptions and waits to it, leaving out
 * its setter.
 */
#pragma once

#include "device/DiscoveryState.h"
#include "runtime/StateFlow.h"

#include <functional>
#include <optional>
#include <stop_token>

namespace tandrel::device {

// The read-only side of the discovery state flow: readable and observable from any thread, not
// writable.
class DiscoveryStateView {
public:
    explicit DiscoveryStateView(runtime::StateFlow<DiscoveryState>& flow) : flow_(flow) {}

    // Returns a copy, so the caller's snapshot stays as it is when the flow moves on.
    DiscoveryState value() const { return flow_.value(); }

    runtime::Subscription subscribe(std::function<void(const DiscoveryState&)> callback) const {
        return flow_.subscribe(std::move(callback));
    }

    template <class Predicate>
    std::optional<DiscoveryState> waitFor(Predicate predicate, std::stop_token stop,
                                          const runtime::Deadline& deadline = runtime::Deadline::never()) const {
        return flow_.waitFor(std::move(predicate), std::move(stop), deadline);
    }

private:
    // Not owned: the flow must outlive this view and its copies.
    runtime::StateFlow<DiscoveryState>& flow_;
};

} // namespace tandrel::device
