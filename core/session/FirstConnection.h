#pragma once

#include "crypto/KeyPair.h"
#include "device/DeviceEndpoint.h"
#include "session/KnownDevice.h"
#include "session/PairingChallenge.h"
#include "session/PendingFirstConnection.h"
#include "session/SessionConfig.h"
#include "session/TcpSocket.h"
#include "session/VerifiedConnection.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

// The first connection of two devices that do not know each other's keys yet: connection mode 3,
// a Noise XX handshake in which each side learns the other's static key, then the short code
// that both users compare (PendingFirstConnection::verify). Storing trust afterwards is
// TrustedDevices' business.
namespace tandrel::session {

class FirstConnection {
public:
    FirstConnection() = delete;

    // "TANDREL/2" followed by the mode byte 3.
    static std::vector<std::uint8_t> prologue();

    // The initiator: connects, sends the mode byte, runs the handshake within handshakeMs, then
    // verifies. Any failure closes the socket. With `known`, a responder whose proven key it
    // answers yes for ends the connection before the last handshake message, which alone would
    // show it this device's key: KnownDeviceReached.
    static VerifiedConnection connect(const device::DeviceEndpoint& endpoint, const KeyPair& identity,
                                      const CodeComparison& compare, const SessionConfig& config,
                                      std::int64_t confirmationMs = PendingFirstConnection::kDefaultConfirmationMs,
                                      std::stop_token stop = {}, const KnownKey& known = nullptr);

    // The responder, after the caller has read the mode byte 3 from `socket`. Sets no time limit
    // of its own and asks nobody anything. Takes the socket only when the handshake succeeds; on
    // failure it stays with the caller, who closes it.
    static std::unique_ptr<PendingFirstConnection> respond(std::unique_ptr<TcpSocket>& socket, const KeyPair& identity,
                                                           const SessionConfig& config, std::stop_token stop = {});
};

} // namespace tandrel::session
