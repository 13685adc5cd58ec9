#pragma once

#include "runtime/Failure.h"
#include "wire/ErrorCode.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// The failures of connections. TransportException is the one base of every connection failure;
// the subclasses declared here are direct subclasses of it, none deriving from another, so a
// handler that treats some of them specially tests them before the base in any order among
// themselves. The remaining direct subclasses live beside the code that raises them.
namespace tandrel::session {

class TransportException : public runtime::Failure {
public:
    explicit TransportException(std::string message, std::exception_ptr cause = nullptr);
    std::string_view typeName() const noexcept override { return "TransportException"; }
};

// The chosen device does not offer the protocol version that general transfers need.
class DeviceUpdateRequired : public TransportException {
public:
    DeviceUpdateRequired();
    std::string_view typeName() const noexcept override { return "DeviceUpdateRequired"; }
};

// The device found under a target holds another key than the one expected for it.
class DeviceIdentityChanged : public TransportException {
public:
    DeviceIdentityChanged();
    std::string_view typeName() const noexcept override { return "DeviceIdentityChanged"; }
};

// A target resolved to no endpoint.
class DeviceUnavailable : public TransportException {
public:
    DeviceUnavailable();
    std::string_view typeName() const noexcept override { return "DeviceUnavailable"; }
};

// Nothing answered at the address: the TCP connection itself could not be made (refused, timed
// out, no route or no such host). Its message is the socket layer's own.
class ConnectFailed : public TransportException {
public:
    explicit ConnectFailed(std::string message, std::exception_ptr cause = nullptr);
    std::string_view typeName() const noexcept override { return "ConnectFailed"; }
};

// The responder refused the connection, typically by closing it without a reply.
class HandshakeRejected : public TransportException {
public:
    explicit HandshakeRejected(std::exception_ptr cause = nullptr);
    std::string_view typeName() const noexcept override { return "HandshakeRejected"; }
};

// The peer answered with an Error message where an answer was expected.
class RemoteError : public TransportException {
public:
    explicit RemoteError(wire::ErrorCode code);
    std::string_view typeName() const noexcept override { return "RemoteError"; }

    wire::ErrorCode code() const noexcept { return code_; }

private:
    wire::ErrorCode code_;
};

// The peer closed its side of the stream in the middle of an exact-length read.
class EndOfStream : public TransportException {
public:
    explicit EndOfStream(std::int32_t bytesRead);
    std::string_view typeName() const noexcept override { return "EndOfStream"; }

    // The bytes that the interrupted read had received before the end.
    std::int32_t bytesRead() const noexcept { return bytesRead_; }

private:
    std::int32_t bytesRead_;
};

// A trust authorization no longer holds: the peer was forgotten, its trust epoch moved on, or
// the store was closed.
class TrustRevoked : public TransportException {
public:
    TrustRevoked();
    std::string_view typeName() const noexcept override { return "TrustRevoked"; }
};

} // namespace tandrel::session
