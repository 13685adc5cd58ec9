#pragma once

#include "session/PairUri.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::session {

// A one-shot pre-shared key for one pairing by link: the link shown to the other device, valid
// for ten minutes from its making and for one pairing only.
class PairingOffer {
public:
    static constexpr std::int64_t kLifetimeMs = 600'000;

    // `clock` gives milliseconds since the epoch; the offer's life starts now.
    PairingOffer(PairUri pairing, std::function<std::int64_t()> clock);
    PairingOffer(const PairingOffer&) = delete;
    PairingOffer& operator=(const PairingOffer&) = delete;

    const std::string& name() const noexcept { return pairing_.name(); }
    std::int64_t createdAt() const noexcept { return createdAt_; }

    // The link's key while the offer is valid: not used, not revoked, and aged 0 to 599,999 ms.
    std::optional<std::vector<std::uint8_t>> availablePsk() const;
    // Marks the offer used; HandshakeRejected unless it was valid and unused, so two handshakes
    // never both use it.
    void consume();
    // The offer is never valid again.
    void revoke() noexcept { consumed_.store(true); }

private:
    bool fresh() const;

    const PairUri pairing_;
    const std::function<std::int64_t()> clock_;
    const std::int64_t createdAt_;
    std::atomic<bool> consumed_{false};
};

} // namespace tandrel::session
