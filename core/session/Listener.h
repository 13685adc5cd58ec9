#pragma once

#include "session/FirstConnectionHandler.h"
#include "session/PairingOffer.h"
#include "session/PendingFirstConnection.h"
#include "session/SecureSession.h"
#include "session/SerialGate.h"
#include "session/SessionConfig.h"
#include "session/TcpListener.h"
#include "session/TcpSocket.h"
#include "session/TrustedConnection.h"
#include "session/TrustedConnectionHandler.h"
#include "session/VerifiedConnection.h"
#include "store/Store.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

// The responder side of the connection protocol. It accepts TCP connections, reads each one's mode
// byte, runs the responder's half of the handshake that the mode selects, agrees on the protocol
// version and hands the result to its callbacks: a device paired by link (mode 1), a trusted
// version-1 session (mode 2), a first connection with its short code (mode 3), a trusted
// version-2 session (mode 4).
//
// At most 16 sockets are alive at once, and at most 4 of those still in their handshake (not yet
// a trusted peer's session) from one remote address; a further one is reset at once, unread and
// unreported, so its device never takes the lack of room for the orderly close with which a
// key or a first connection is refused. So one host that opens connections and sends nothing
// keeps only its own share of the slots, and every other device still gets through.
// With a TrustedConnectionHandler every connection is served by its own task, side by side;
// without one, connections are served one after another. Modes 1 and 2 are served one at a time
// either way. Every failure of one connection goes to onError at most once, never ends the loop,
// and is not reported once the listener is closed; cancellations are never reported.
namespace tandrel::session {

class Listener {
public:
    // A limit on the sockets that one device's listener keeps: beyond it, new connections are
    // dropped rather than left waiting.
    static constexpr std::size_t kMaxSockets = 16;
    // A share of those for connections from one address that have not yet become a trusted
    // peer's session: enough for a device that pairs and connects at once, too few to lock
    // anyone out.
    static constexpr std::size_t kMaxHandshakesPerAddress = 4;

    using PairedCallback = std::function<void(const store::Peer& peer)>;
    // A trusted version-1 session and its peer; the listener closes the session when this returns.
    using SessionCallback = std::function<void(SecureSession& session, const store::Peer& peer, std::stop_token stop)>;
    using ErrorCallback = std::function<void(std::exception_ptr failure)>;

    // Both first-connection handlers at once fail with the argument error "choose one first
    // connection handler".
    Listener(std::unique_ptr<TcpListener> tcp, std::shared_ptr<store::Store> store,
             std::shared_ptr<PairingOffer> pairing, SessionConfig config, PairedCallback onPaired,
             SessionCallback onSession, ErrorCallback onError,
             std::optional<FirstConnectionHandler> firstConnection = std::nullopt,
             std::optional<TrustedConnectionHandler> trustedConnection = std::nullopt);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // Closes. The owner stops and joins run before dropping the listener.
    ~Listener();

    // The accept loop. Returns once the listener is closed or accepting fails (reported to
    // onError unless closed); any other failure, a cancellation through `stop` included, closes
    // the listener and is rethrown. Returns only after every connection task has finished its
    // clean-up.
    void run(std::stop_token stop = {});

    // Revokes the pairing offer, closes the TCP listener and cancels every registered connection,
    // which shuts its socket down, then waits until every connection has finished its clean-up
    // (not for its own connection, when called from inside one). Idempotent and safe from any
    // thread; a second call returns at once.
    void close();

private:
    struct Accepted;

    // A registered connection is cancelled through its own stop source: a socket's owner changes
    // while it is served (handshake, pending first connection, session), and the source reaches
    // whichever holds it, since every blocking call of the connection takes its token.
    std::optional<std::uint64_t> registerConnection(const std::stop_source& cancel, const std::string& address);
    // The connection has become a trusted peer's session: it no longer counts against its
    // address's share of handshakes (it still counts against kMaxSockets).
    void settled(std::uint64_t id);
    void unregisterConnection(std::uint64_t id);
    void serve(std::unique_ptr<TcpSocket> socket, std::uint64_t id, std::stop_source cancel, std::stop_token stop);
    void handle(std::unique_ptr<TcpSocket>& socket, std::int32_t selector, std::uint64_t id,
                const std::stop_token& stop);
    void handshake(std::unique_ptr<TcpSocket>& socket, std::optional<Accepted>& accepted, std::int32_t selector,
                   const std::stop_token& limited);
    void agreeVersion(Accepted& accepted, const std::stop_token& limited);
    void pairByLink(Accepted& accepted, const std::stop_token& limited);
    void serveFirstConnection(PendingFirstConnection& first, std::uint64_t id, const std::stop_token& stop);
    KeyPair identity();
    std::shared_ptr<PairingOffer> currentOffer();
    void report(std::exception_ptr failure);

    const std::unique_ptr<TcpListener> tcp_;
    const std::shared_ptr<store::Store> store_;
    const SessionConfig config_;
    const PairedCallback onPaired_;
    const SessionCallback onSession_;
    const ErrorCallback onError_;
    const std::optional<FirstConnectionHandler> firstConnection_;
    const std::optional<TrustedConnectionHandler> trustedConnection_;

    std::atomic<bool> closed_{false};
    std::mutex activeMutex_;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, std::stop_source> active_;
    std::map<std::uint64_t, std::string> handshaking_; // the remote address of each unsettled connection
    std::condition_variable drained_;                  // active_ became empty
    std::mutex pairingMutex_;
    std::shared_ptr<PairingOffer> pairing_;
    SerialGate legacy_;
};

} // namespace tandrel::session
