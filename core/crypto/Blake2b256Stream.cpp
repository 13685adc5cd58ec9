/*
 * Keeps one heap-allocated libsodium hash state and feeds it data piece by piece. A non-null
 * state_ is what open means: update, digestSoFar and finish go through open(), which throws once
 * the pointer is gone. Moving, finishing and closing take the pointer out with std::exchange, so
 * no state is released twice.
 */
#include "crypto/Blake2b256Stream.h"

#include "crypto/Sodium.h"
#include "noise/NoiseException.h"

#include <memory>
#include <utility>

namespace tandrel::crypto {

Blake2b256Stream::Blake2b256Stream() {
    Sodium::ensureInit();
    state_ = SodiumPlatform::createHashState();
}

Blake2b256Stream::~Blake2b256Stream() {
    close();
}

Blake2b256Stream::Blake2b256Stream(Blake2b256Stream&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), added_(std::exchange(other.added_, 0)) {}

Blake2b256Stream& Blake2b256Stream::operator=(Blake2b256Stream&& other) noexcept {
    // Without this test a self-move would release the state in close() and leave the stream
    // closed.
    if (this != &other) {
        close();
        state_ = std::exchange(other.state_, nullptr);
        added_ = std::exchange(other.added_, 0);
    }
    return *this;
}

SodiumPlatform::HashState& Blake2b256Stream::open() const {
    if (state_ == nullptr) {
        throw noise::NoiseException("BLAKE2b stream is closed");
    }
    return *state_;
}

void Blake2b256Stream::update(std::span<const std::uint8_t> data) {
    auto& state = open();
    if (!data.empty()) {
        SodiumPlatform::updateHashState(state, data);
        added_ += data.size();
    }
}

std::vector<std::uint8_t> Blake2b256Stream::digestSoFar() const {
    // Finalising alters a state, so the digest comes from a copy, which the deleter wipes and
    // frees even when finishing throws.
    std::unique_ptr<SodiumPlatform::HashState, void (*)(SodiumPlatform::HashState*)> copy(
        SodiumPlatform::copyHashState(open()), SodiumPlatform::releaseHashState);
    return SodiumPlatform::finishHashState(*copy);
}

std::vector<std::uint8_t> Blake2b256Stream::finish() {
    auto& state = open();
    // Runs after the digest is built, or while an exception unwinds.
    struct Closer {
        Blake2b256Stream& stream;
        ~Closer() { stream.close(); }
    } closer{*this};
    return SodiumPlatform::finishHashState(state);
}

void Blake2b256Stream::close() noexcept {
    SodiumPlatform::releaseHashState(std::exchange(state_, nullptr));
}

} // namespace tandrel::crypto
