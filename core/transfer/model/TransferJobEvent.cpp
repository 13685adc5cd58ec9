/*
 * Hashes an event from its record's position in the variant and the fields that record holds,
 * matching the equality of events, so equal events hash alike.
 */
#include "transfer/model/TransferJobEvent.h"

#include "runtime/Hashing.h"

namespace tandrel::transfer {

namespace {

// The hash of an event's field; events without fields hash by their kind alone.
struct FieldHash {
    std::size_t operator()(const TransferJobEvent::IdentityVerified& e) const noexcept { return e.identity.hash(); }
    std::size_t operator()(const TransferJobEvent::Progress& e) const noexcept {
        return std::hash<TransferProgress>{}(e.progress);
    }
    std::size_t operator()(const TransferJobEvent::Finish& e) const noexcept {
        // Starts from the count and folds the results in list order, as vector equality also
        // depends on order.
        std::size_t h = e.results.size();
        for (const TransferItemResult& result : e.results) {
            h = runtime::hashCombine(h, result);
        }
        return h;
    }
    std::size_t operator()(const TransferJobEvent::Reject& e) const noexcept {
        return std::hash<TransferRejection>{}(e.reason);
    }
    std::size_t operator()(const TransferJobEvent::Pause& e) const noexcept {
        return std::hash<TransferPauseReason>{}(e.reason);
    }
    std::size_t operator()(const TransferJobEvent::Resume& e) const noexcept { return e.automatic ? 1 : 0; }
    std::size_t operator()(const TransferJobEvent::Fail& e) const noexcept {
        return std::hash<TransferFailure>{}(e.reason);
    }
    // Overload resolution prefers the exact non-template overloads above, so this one takes just
    // the remaining records. A new record with fields would also land here and hash by kind alone:
    // still valid, but with more collisions.
    template <class E> std::size_t operator()(const E&) const noexcept { return 0; }
};

} // namespace

} // namespace tandrel::transfer

std::size_t std::hash<tandrel::transfer::TransferJobEvent>::operator()(
    const tandrel::transfer::TransferJobEvent& event) const noexcept {
    // The index tells the fieldless kinds apart: Queue is 0 and Connect is 1, while both have a
    // field hash of 0.
    return tandrel::runtime::hashCombine(event.value().index(),
                                         std::visit(tandrel::transfer::FieldHash{}, event.value()));
}
