/*
 * Changes the grant list by copying it, editing the copy and swapping it in atomically; a writer
 * that loses the race starts over from the newer list.
 */
#include "store/TrustAuthorizationList.h"

#include "store/TrustAuthorization.h"

#include <algorithm>
#include <utility>

namespace tandrel::store {

TrustAuthorizationList::TrustAuthorizationList() : grants_(std::make_shared<const Grants>()) {}

template <class Change> void TrustAuthorizationList::update(const Change& change) {
    Snapshot current = grants_.load();
    while (true) {
        auto next = std::make_shared<Grants>(*current);
        change(*next);
        // A failed exchange reloads current, so the next round copies the latest list. The change
        // may therefore run several times and must not use up what it captured.
        if (grants_.compare_exchange_weak(current, std::move(next))) {
            return;
        }
    }
}

void TrustAuthorizationList::add(std::shared_ptr<TrustAuthorization> grant) {
    // Copies the pointer: a moved one would be null on a retry.
    update([&](Grants& grants) { grants.push_back(grant); });
}

void TrustAuthorizationList::remove(const TrustAuthorization& grant) {
    update([&](Grants& grants) {
        const auto found = std::find_if(grants.begin(), grants.end(), [&](const auto& g) { return g.get() == &grant; });
        if (found != grants.end()) {
            grants.erase(found);
        }
    });
}

TrustAuthorizationList::Snapshot TrustAuthorizationList::snapshot() const {
    return grants_.load();
}

TrustAuthorizationList::Snapshot TrustAuthorizationList::takeAll() {
    return grants_.exchange(std::make_shared<const Grants>());
}

} // namespace tandrel::store
