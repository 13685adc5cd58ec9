/*
 * Wraps one record out of a closed set in a variant, so a caller can pass a bare record and
 * TransferJob can choose the step by visiting it. A record carries only the data its step needs;
 * whether the step is allowed is decided by the job, not here. Reading goes through value, and
 * take moves the contents out.
 */
#pragma once

#include "device/DeviceIdentity.h"
#include "transfer/model/TransferFailure.h"
#include "transfer/model/TransferItemResult.h"
#include "transfer/model/TransferPauseReason.h"
#include "transfer/model/TransferProgress.h"
#include "transfer/model/TransferRejection.h"

#include <functional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tandrel::transfer {

// One step of a transfer job. The closed family of events is a variant of the nested records;
// each converts implicitly: `job.transition(TransferJobEvent::Pause{TransferPauseReason::USER})`.
class TransferJobEvent {
public:
    struct Queue {
        bool operator==(const Queue&) const = default;
    };
    struct Connect {
        bool operator==(const Connect&) const = default;
    };
    struct VerificationRequired {
        bool operator==(const VerificationRequired&) const = default;
    };
    // If the job already has a peer, this identity must equal it or the step is refused.
    struct IdentityVerified {
        device::DeviceIdentity identity;
        bool operator==(const IdentityVerified&) const = default;
    };
    struct Accepted {
        bool operator==(const Accepted&) const = default;
    };
    // Replaces the job's progress as a whole, so it carries running totals, not the amount added
    // since the last event.
    struct Progress {
        TransferProgress progress;
        bool operator==(const Progress&) const = default;
    };
    struct VerifyContent {
        bool operator==(const VerifyContent&) const = default;
    };
    // Needs exactly one result per manifest entry, in any order, failed entries included.
    struct Finish {
        std::vector<TransferItemResult> results;
        bool operator==(const Finish&) const = default;
    };
    struct Reject {
        TransferRejection reason;
        bool operator==(const Reject&) const = default;
    };
    struct Pause {
        TransferPauseReason reason;
        bool operator==(const Pause&) const = default;
    };
    struct Resume {
        // The default stands for a manual resume, accepted after any pause reason. True is refused
        // unless the pause came from BACKGROUND or NETWORK.
        bool automatic = false;
        bool operator==(const Resume&) const = default;
    };
    struct Fail {
        TransferFailure reason;
        bool operator==(const Fail&) const = default;
    };
    struct Cancel {
        bool operator==(const Cancel&) const = default;
    };

    using Variant = std::variant<Queue, Connect, VerificationRequired, IdentityVerified, Accepted, Progress,
                                 VerifyContent, Finish, Reject, Pause, Resume, Fail, Cancel>;

    // The constraint admits only what the variant can be built from. Without it, copying a
    // non-const event would prefer this template over the copy constructor.
    template <class E>
    requires std::is_constructible_v<Variant, E&&> TransferJobEvent(E&& event)
        : value_(std::forward<E>(event)) {} // NOLINT(google-explicit-constructor)

    const Variant& value() const noexcept { return value_; }
    // The event itself, for a transition that takes what it carries (a finish's results).
    Variant take() && noexcept { return std::move(value_); }

    bool operator==(const TransferJobEvent&) const = default;

private:
    Variant value_;
};

} // namespace tandrel::transfer

template <> struct std::hash<tandrel::transfer::TransferJobEvent> {
    std::size_t operator()(const tandrel::transfer::TransferJobEvent& event) const noexcept;
};
