/*
 * Hands out one pairing key until it is used, revoked or too old.
 */
#include "session/PairingOffer.h"

#include "session/TransportException.h"

#include <utility>

namespace tandrel::session {

PairingOffer::PairingOffer(PairUri pairing, std::function<std::int64_t()> clock)
    : pairing_(std::move(pairing)), clock_(std::move(clock)), createdAt_(clock_()) {}

bool PairingOffer::fresh() const {
    // A clock set back before the creation time gives a negative age, which counts as expired.
    const std::int64_t age = clock_() - createdAt_;
    return age >= 0 && age < kLifetimeMs;
}

std::optional<std::vector<std::uint8_t>> PairingOffer::availablePsk() const {
    if (consumed_.load() || !fresh()) {
        return std::nullopt;
    }
    return pairing_.psk();
}

void PairingOffer::consume() {
    if (!fresh()) {
        throw HandshakeRejected();
    }
    bool expected = false;
    // Test and set are one atomic step, so of two racing callers one gets HandshakeRejected.
    if (!consumed_.compare_exchange_strong(expected, true)) {
        throw HandshakeRejected();
    }
}

} // namespace tandrel::session
