#pragma once

#include "transfer/model/TransferRejection.h"

#include <optional>
#include <ostream>
#include <string>

namespace tandrel::transfer {

// The outcome of admission on either side: Accepted, or Rejected with its reason. A refusal is
// a value, not a failure.
class TransferConsent {
public:
    static TransferConsent accepted() noexcept { return TransferConsent(std::nullopt); }
    static TransferConsent rejected(TransferRejection reason) noexcept { return TransferConsent(reason); }

    bool isAccepted() const noexcept { return !reason_; }
    // The reason of a refusal; none when accepted.
    std::optional<TransferRejection> reason() const noexcept { return reason_; }

    // "Accepted" or "Rejected(reason=" + the reason's name + ")".
    std::string toString() const;

    bool operator==(const TransferConsent&) const = default;

private:
    explicit TransferConsent(std::optional<TransferRejection> reason) noexcept : reason_(reason) {}

    std::optional<TransferRejection> reason_;
};

std::ostream& operator<<(std::ostream& out, const TransferConsent& consent);

} // namespace tandrel::transfer
