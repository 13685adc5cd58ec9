/*
 * Gives each connection failure its text and hands text and cause through the common base to
 * runtime::Failure. RemoteError and EndOfStream build their text from a value and keep that value
 * as well, so a handler can ask for it instead of parsing the message.
 */
#include "session/TransportException.h"

#include <utility>

namespace tandrel::session {

TransportException::TransportException(std::string message, std::exception_ptr cause)
    : runtime::Failure(std::move(message), cause) {}

DeviceUpdateRequired::DeviceUpdateRequired()
    : TransportException("this device requires a QR pairing link or an application update") {}

DeviceIdentityChanged::DeviceIdentityChanged()
    : TransportException("device identity does not match the selected device") {}

DeviceUnavailable::DeviceUnavailable() : TransportException("device address could not be resolved") {}

ConnectFailed::ConnectFailed(std::string message, std::exception_ptr cause)
    : TransportException(std::move(message), cause) {}

HandshakeRejected::HandshakeRejected(std::exception_ptr cause) : TransportException("handshake rejected", cause) {}

RemoteError::RemoteError(wire::ErrorCode code)
    : TransportException("remote error: " + std::string(wire::errorCodeName(code))), code_(code) {}

// A stream that ends 3 bytes into a read gives "TCP end of stream after 3 bytes".
EndOfStream::EndOfStream(std::int32_t bytesRead)
    : TransportException("TCP end of stream after " + std::to_string(bytesRead) + " bytes"), bytesRead_(bytesRead) {}

TrustRevoked::TrustRevoked() : TransportException("device trust was revoked") {}

} // namespace tandrel::session
