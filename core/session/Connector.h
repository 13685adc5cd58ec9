#pragma once

#include "device/DeviceEndpoint.h"
#include "session/ConnectionMode.h"
#include "session/PairUri.h"
#include "session/SecureSession.h"
#include "session/SessionConfig.h"
#include "store/Store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The initiator's side of the session layer: pairing with a computer from its pairing link, and
// opening a trusted session to a stored peer. Both are built from connect (TCP connect, mode
// byte, Noise handshake, session) and negotiate (Hello / HelloAck). Keeps no state.
//
// Every failure is a TransportException or a subclass, except cancellation. Whatever fails, no
// socket or session that the failed call made stays open.
namespace tandrel::session {

class Connector {
public:
    Connector() = delete;

    // Pairs in mode 1 with the link's key and stores the computer as a trusted peer under the
    // link's host and port; the whole exchange must finish within handshakeMs. The session is
    // closed before this returns or fails. The peer is stored before Bye is sent, so a failure
    // after that leaves it stored.
    static store::Peer pair(const PairUri& uri, store::Store& store, std::string_view localName,
                            const SessionConfig& config = SessionConfig(), std::stop_token stop = {});

    // A session to a trusted peer, offering `versions`, at `endpoint` or else the peer's
    // remembered address, through mode `selector`; within handshakeMs. Trust is checked before
    // any connection is made. The session is returned with its keep-alive running; the caller
    // owns it.
    static std::unique_ptr<SecureSession> open(const store::Peer& peer, store::Store& store,
                                               const SessionConfig& config, std::span<const std::int32_t> versions,
                                               const std::optional<device::DeviceEndpoint>& endpoint = std::nullopt,
                                               std::int32_t selector = kTrustedV1Mode, std::stop_token stop = {});
    // Protocol version 1 through mode 2 at the remembered address.
    static std::unique_ptr<SecureSession> open(const store::Peer& peer, store::Store& store,
                                               const SessionConfig& config = SessionConfig(),
                                               std::stop_token stop = {});

    // The building steps, for the two operations above and for tests that speak one mode
    // directly. connect returns the session right after the handshake, its read time-out still at
    // handshakeMs.
    static std::unique_ptr<SecureSession> connect(const std::string& host, std::int32_t port, store::Store& store,
                                                  const SessionConfig& config, std::int32_t selector,
                                                  std::optional<std::vector<std::uint8_t>> psk = std::nullopt,
                                                  std::optional<std::vector<std::uint8_t>> remoteStatic = std::nullopt,
                                                  std::stop_token stop = {});
    // Sends Hello and accepts a HelloAck with one of `versions`; an Error fails with RemoteError,
    // anything else rejects the session with PROTOCOL_ERROR.
    static void negotiate(SecureSession& session, std::span<const std::int32_t> versions, std::stop_token stop = {});
};

} // namespace tandrel::session
