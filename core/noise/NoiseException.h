#pragma once

#include "runtime/Failure.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tandrel::noise {

// The failure of the cryptographic and Noise layers: a fixed message and an optional cause.
class NoiseException : public runtime::Failure {
public:
    using runtime::Failure::Failure;
    std::string_view typeName() const noexcept override { return "NoiseException"; }
};

// A Noise message, handshake or transport, of more than 65,535 bytes.
class MessageTooLarge : public NoiseException {
public:
    explicit MessageTooLarge(std::int64_t size);
    std::string_view typeName() const noexcept override { return "MessageTooLarge"; }
    std::int64_t size() const noexcept { return size_; }

private:
    std::int64_t size_;
};

// The nonce 2^64 - 1 is reserved by Noise; a cipher state that reaches it stops until rekeyed.
class NonceExhausted : public NoiseException {
public:
    NonceExhausted();
    std::string_view typeName() const noexcept override { return "NonceExhausted"; }
};

} // namespace tandrel::noise
