#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace tandrel::store {

class TrustAuthorization;

// The store's live grants in registration order: an atomic reference to an immutable list,
// replaced whole by copy and compare-and-set, never changed in place, so readers keep a snapshot
// that no writer disturbs.
class TrustAuthorizationList {
public:
    using Grants = std::vector<std::shared_ptr<TrustAuthorization>>;
    using Snapshot = std::shared_ptr<const Grants>;

    TrustAuthorizationList();

    void add(std::shared_ptr<TrustAuthorization> grant);
    // Takes out the first element that is this very grant; nothing when it is absent.
    void remove(const TrustAuthorization& grant);
    Snapshot snapshot() const;
    // Exchanges the list for an empty one in one step and returns the old one.
    Snapshot takeAll();

private:
    template <class Change> void update(const Change& change);

    std::atomic<Snapshot> grants_;
};

} // namespace tandrel::store
