/*
 * Accepts connections, reads one mode byte from each and takes it through the matching handshake
 * to a handler. Control goes from run() to serve(), which catches what goes wrong, and on to
 * handle(), which does the handshake under a time limit and then runs the handler outside it. A
 * connection that is let in has an id, registered before it is served and taken out by serve()
 * once its socket is dealt with; close() cancels the registered ones through their stop sources
 * and waits for the set to empty. Failures end in report(), which is silent once the listener is
 * closed.
 */
#include "session/Listener.h"

#include "crypto/X25519.h"
#include "noise/HandshakeState.h"
#include "runtime/CancelledError.h"
#include "runtime/Scope.h"
#include "session/ConnectionMode.h"
#include "session/FirstConnection.h"
#include "session/HandshakeTimeout.h"
#include "session/NoiseFrame.h"
#include "session/StoreTrust.h"
#include "session/TransportException.h"
#include "session/TrustedDevices.h"
#include "wire/Bye.h"
#include "wire/Hello.h"
#include "wire/HelloAck.h"
#include "wire/Negotiate.h"
#include "wire/PairAccept.h"
#include "wire/PairRequest.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tandrel::session {
namespace {

// The listener whose connection the current thread is serving, if any: close() called from
// inside a connection cannot wait for that connection to end.
thread_local const Listener* servingFor = nullptr;

// serve() calls this outside its try block: a TransportException let through would skip
// unregisterConnection(), and close() would wait for that id for ever.
void closeUnserved(TcpSocket& socket) {
    try {
        socket.close();
    } catch (const TransportException&) {
        // Nothing was read or sent; the descriptor is released either way.
    }
}

} // namespace

// What handshake() leaves for the later steps. The session owns the socket from then on, and
// version is fixed by the mode byte.
struct Listener::Accepted {
    std::unique_ptr<SecureSession> session;
    std::optional<store::Peer> peer; // none for pairing by link
    // Set only for pairing by link, where pairByLink() reads it unchecked; it is a copy, so the
    // offer may go away meanwhile.
    std::optional<std::string> pairingName;
    std::int32_t version;
};

Listener::Listener(std::unique_ptr<TcpListener> tcp, std::shared_ptr<store::Store> store,
                   std::shared_ptr<PairingOffer> pairing, SessionConfig config, PairedCallback onPaired,
                   SessionCallback onSession, ErrorCallback onError,
                   std::optional<FirstConnectionHandler> firstConnection,
                   std::optional<TrustedConnectionHandler> trustedConnection)
    : tcp_(std::move(tcp)), store_(std::move(store)), config_(std::move(config)), onPaired_(std::move(onPaired)),
      onSession_(std::move(onSession)), onError_(std::move(onError)), firstConnection_(std::move(firstConnection)),
      trustedConnection_(std::move(trustedConnection)), pairing_(std::move(pairing)) {
    // Both may be absent, and handle() then rejects first connections. With both,
    // serveFirstConnection() would only ever use trustedConnection_.
    if (firstConnection_ && trustedConnection_) {
        throw runtime::ArgumentError("choose one first connection handler");
    }
}

// Must not run from inside a connection: close() does not wait there, while serve() still uses the
// members after its handler returns.
Listener::~Listener() {
    try {
        close();
    } catch (const TransportException&) {
        // Closing the TCP listener failed; its descriptor is released either way.
    }
}

void Listener::run(std::stop_token stop) {
    runtime::Scope children([](std::exception_ptr) {
        // serve reports every failure of its connection itself.
    });
    // close() comes first because it cancels the connections, which gives the child tasks a reason
    // to end before their scope is closed.
    const auto finish = [&] {
        try {
            close();
        } catch (const TransportException&) {
            // The loop is over either way; a failure to close the TCP listener has no one to go to.
        }
        children.close();
    };
    try {
        while (!closed_.load()) {
            runtime::throwIfStopped(stop);
            auto [socket, address] = tcp_->acceptFrom(stop);
            std::stop_source cancel;
            const auto id = registerConnection(cancel, address);
            if (!id) {
                // Reset, not closed: a device refused for room alone must not read the orderly
                // end with which a device refuses a key or a first connection.
                socket->abort();
                continue;
            }
            // Without this handler, connections are served one after another on this thread, and
            // the next is accepted only when the current one has ended.
            if (!trustedConnection_) {
                serve(std::move(socket), *id, cancel, stop);
                continue;
            }
            // A unique_ptr capture would make the lambda move-only; the shared wrapper keeps it
            // copyable, and the task moves the socket out.
            auto owned = std::make_shared<std::unique_ptr<TcpSocket>>(std::move(socket));
            try {
                children.launch([this, owned, id = *id, cancel](std::stop_token task) {
                    serve(std::move(*owned), id, cancel, std::move(task));
                });
            } catch (...) {
                // With no task there is no serve() to take the id out, and the close() in finish()
                // would wait for it without end.
                unregisterConnection(*id);
                throw;
            }
        }
    } catch (const TransportException&) {
        // Must come before finish(), which sets closed_ and so would silence report(). When
        // close() itself ended the accept, closed_ is already set and nothing is reported.
        report(std::current_exception());
        finish();
        return;
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void Listener::close() {
    // Only the first call does the work. A later one returns at once, even while the first is
    // still waiting for connections to end.
    if (closed_.exchange(true)) {
        return;
    }
    std::shared_ptr<PairingOffer> offer;
    {
        // The offer leaves under its lock but is revoked outside it. A handshake that already
        // copied the pointer keeps the object alive.
        std::lock_guard lock(pairingMutex_);
        offer.swap(pairing_);
    }
    if (offer) {
        offer->revoke();
    }
    std::exception_ptr failure;
    try {
        tcp_->close();
    } catch (const TransportException&) {
        // Kept until the end, so that the connections are cancelled and waited for even when the
        // TCP listener fails to close.
        failure = std::current_exception();
    }
    {
        std::unique_lock lock(activeMutex_);
        // request_stop() runs the registered stop callbacks on this thread while activeMutex_ is
        // held, so none of them may take that lock.
        for (auto& [id, cancel] : active_) {
            cancel.request_stop();
        }
        if (servingFor != this) {
            // Every registered connection is cancelled, so each ends and leaves the set.
            drained_.wait(lock, [this] { return active_.empty(); });
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::optional<std::uint64_t> Listener::registerConnection(const std::stop_source& cancel, const std::string& address) {
    std::lock_guard lock(activeMutex_);
    // close() sets closed_ before it takes this lock, so a new connection either sees the flag
    // here or is already in active_ to be cancelled.
    if (closed_.load() || active_.size() >= kMaxSockets) {
        return std::nullopt;
    }
    // Iterators, not a view: clang 14 cannot check the views over a map that libstdc++ 12 offers.
    if (std::count_if(handshaking_.begin(), handshaking_.end(), [&address](const auto& entry) {
            // Counts only connections that have not settled, so long sessions do not keep their
            // address from opening more. An address already at the limit is refused.
            return entry.second == address;
        }) >= static_cast<std::ptrdiff_t>(kMaxHandshakesPerAddress)) {
        return std::nullopt;
    }
    const std::uint64_t id = ++nextId_;
    active_.emplace(id, cancel);
    handshaking_.emplace(id, address);
    return id;
}

// Ends the count against the address only; the connection stays in active_, so close() still
// cancels it and waits for it.
void Listener::settled(std::uint64_t id) {
    std::lock_guard lock(activeMutex_);
    handshaking_.erase(id);
}

void Listener::unregisterConnection(std::uint64_t id) {
    {
        std::lock_guard lock(activeMutex_);
        handshaking_.erase(id);
        active_.erase(id);
        if (!active_.empty()) {
            return;
        }
    }
    drained_.notify_all();
}

void Listener::serve(std::unique_ptr<TcpSocket> socket, std::uint64_t id, std::stop_source cancel,
                     std::stop_token stop) {
    // Joins two ways to stop: the caller's token, forwarded here, and close(), which holds a copy
    // of the same stop source in active_. A stop requested earlier is forwarded at once.
    const std::stop_callback forward(stop, [cancel]() mutable { cancel.request_stop(); });
    const std::stop_token token = cancel.get_token();
    // Saved and put back below, so that a handler serving another listener on this thread leaves
    // the mark as it found it.
    const Listener* const outer = servingFor;
    servingFor = this;
    bool cancelled = false;
    std::exception_ptr failure;
    try {
        if (!closed_.load()) {
            // This limit covers the mode byte alone; handle() starts a new one of the same length
            // for the handshake.
            const auto selector = withHandshakeTimeout(config_, token, [&](std::stop_token limited) {
                socket->setReadTimeout(config_.handshakeMs());
                std::array<std::uint8_t, 1> mode{};
                socket->readFully(mode, limited);
                return static_cast<std::int32_t>(mode[0]);
            });
            if (selector == kPairingByLinkMode || selector == kTrustedV1Mode) {
                // Entered between the two time limits, so time spent here counts against neither.
                // It is held until handle() returns, the handler's run included.
                const auto hold = legacy_.enter(token);
                handle(socket, selector, id, token);
            } else {
                handle(socket, selector, id, token);
            }
        }
    } catch (const runtime::CancelledError&) {
        cancelled = true;
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    // Still set only if no session took the socket over. It is closed before the id leaves the
    // set, so a close() waiting for the set does not return ahead of it.
    if (socket) {
        closeUnserved(*socket);
    }
    servingFor = outer;
    unregisterConnection(id);
    // Reported once the connection no longer counts against the limit.
    if (failure) {
        report(failure);
    }
    // A connection cancelled by close() ends quietly; one cancelled by the loop's owner passes it on.
    if (cancelled && stop.stop_requested()) {
        throw runtime::CancelledError();
    }
}

void Listener::handle(std::unique_ptr<TcpSocket>& socket, std::int32_t selector, std::uint64_t id,
                      const std::stop_token& stop) {
    // Whichever of these holds the socket closes it when this returns, however it ends.
    std::optional<Accepted> accepted;
    std::unique_ptr<PendingFirstConnection> first;
    // Declined by choice or left by the other device, not failed: closed and not reported.
    bool quiet = false;
    withHandshakeTimeout(config_, stop, [&](std::stop_token limited) {
        socket->setReadTimeout(config_.handshakeMs());
        if (selector == kFirstConnectionMode) {
            if (!firstConnection_ && !trustedConnection_) {
                throw HandshakeRejected();
            }
            // Asked again for each first connection; when the callback is not set, they are taken.
            if (trustedConnection_ && trustedConnection_->takesFirstConnections &&
                !trustedConnection_->takesFirstConnections()) {
                quiet = true;
                return;
            }
            try {
                first = FirstConnection::respond(socket, identity(), config_, limited);
            } catch (const EndOfStream& end) {
                // The other device left the handshake before showing anything: no failure, as when
                // it finds that it already trusts this device and opens a trusted session instead.
                if (end.bytesRead() != 0) {
                    throw;
                }
                quiet = true;
            }
            return;
        }
        // The Noise messages, the version exchange and the whole of pairing by link share this one
        // limit.
        handshake(socket, accepted, selector, limited);
        agreeVersion(*accepted, limited);
        if (!accepted->peer) {
            pairByLink(*accepted, limited);
        }
    });
    if (quiet) {
        return;
    }
    if (first) {
        serveFirstConnection(*first, id, stop);
        return;
    }
    // Empty for pairing by link even after pairByLink() has stored the peer. That connection's
    // work is done, and no session handler sees it.
    if (!accepted->peer) {
        return;
    }
    settled(id);
    // trustedConnection_ is used unchecked here, so handshake() must refuse any mode with this
    // version when there is no such handler, as it does for kTrustedV2Mode.
    if (accepted->version == SecureSession::kTransferProtocolVersion) {
        TrustedConnection connection{std::move(accepted->session), *accepted->peer};
        trustedConnection_->onSession(connection, stop);
        return;
    }
    onSession_(*accepted->session, *accepted->peer, stop);
}

void Listener::handshake(std::unique_ptr<TcpSocket>& socket, std::optional<Accepted>& accepted, std::int32_t selector,
                         const std::stop_token& limited) {
    if (selector != kPairingByLinkMode && selector != kTrustedV1Mode && selector != kTrustedV2Mode) {
        throw HandshakeRejected();
    }
    if (selector == kTrustedV2Mode && !trustedConnection_) {
        throw HandshakeRejected();
    }
    const auto initiatorMessage = readNoiseMessage(*socket, false, limited);
    const bool pairing = isPairingMode(selector);
    std::shared_ptr<PairingOffer> offer;
    std::optional<std::vector<std::uint8_t>> psk;
    std::optional<KeyPair> local;
    if (pairing) {
        // Looked up after the wait for the first message, so an offer that close() took away
        // during that wait is not used.
        offer = currentOffer();
        if (offer) {
            psk = offer->availablePsk();
        }
        if (!psk) {
            throw HandshakeRejected();
        }
    } else {
        local = identity();
    }
    const std::int32_t version = connectionVersion(selector);
    noise::HandshakeState state(connectionPattern(selector), false, connectionPrologue(version, selector),
                                std::move(local), std::nullopt, std::move(psk));
    const auto payload = state.readMessage(initiatorMessage);
    std::optional<store::Peer> peer;
    if (pairing) {
        // Only a first message that decrypted uses the offer up.
        offer->consume();
    } else {
        // Needs a pattern that delivers the initiator's static key in its first message. An
        // unknown key is refused before this side has sent any reply.
        peer = store_->peerByKey(*state.remoteStaticKey());
        if (!peer) {
            throw HandshakeRejected();
        }
    }
    if (!payload.empty()) {
        throw TransportException("handshake payload must be empty");
    }
    // This reply completes the handshake, and split() is valid only after that. It also has to go
    // out before the socket moves into the session.
    writeNoiseMessage(*socket, state.writeMessage(), limited);
    auto [toResponder, toInitiator] = state.split();
    // split() gives the initiator's sending state first; this side is the responder, so the
    // session gets the two in the opposite order.
    accepted = Accepted{std::make_unique<SecureSession>(std::move(socket), std::move(toInitiator),
                                                        std::move(toResponder), config_, pairing, version),
                        peer, pairing ? std::optional<std::string>(offer->name()) : std::nullopt, version};
    if (peer) {
        accepted->session->bindTrust(storeTrust(*store_, *peer));
    }
}

void Listener::agreeVersion(Accepted& accepted, const std::stop_token& limited) {
    auto& session = *accepted.session;
    const auto message = session.receive(limited);
    const auto* hello = dynamic_cast<const wire::Hello*>(message.get());
    if (hello == nullptr) {
        // The code below uses hello unchecked and so relies on reject() not returning.
        session.reject(wire::ErrorCode::PROTOCOL_ERROR);
    }
    // Only the version fixed by the mode byte is on offer: on a connection of version 2, a Hello
    // listing 1 and 2 agrees on 2, and one listing only 1 is rejected.
    const std::array<std::int32_t, 1> local{accepted.version};
    const auto version = wire::negotiate(local, hello->versions());
    if (!version) {
        session.reject(wire::ErrorCode::NO_COMMON_VERSION);
    }
    session.send(wire::HelloAck(*version), limited);
    // Started after the HelloAck is sent, so that a keep-alive cannot go out ahead of it.
    session.startKeepAlive();
}

void Listener::pairByLink(Accepted& accepted, const std::stop_token& limited) {
    auto& session = *accepted.session;
    const auto message = session.receive(limited);
    const auto* request = dynamic_cast<const wire::PairRequest*>(message.get());
    if (request == nullptr || request->staticKey().size() != device::DeviceIdentity::kKeySize) {
        session.reject(wire::ErrorCode::PROTOCOL_ERROR);
    }
    // Stored before PairAccept goes out, so the other device is not told of a pairing that was not
    // saved. If a later step fails, the peer stays stored.
    const auto peer = store_->upsertPeer(request->staticKey(), request->name());
    session.bindTrust(storeTrust(*store_, peer));
    session.send(wire::PairAccept(identity().publicKey(), *accepted.pairingName), limited);
    // Runs within the handshake limit: the time this callback takes is lost to the wait for the
    // Bye.
    onPaired_(peer);
    const auto last = session.receive(limited);
    if (dynamic_cast<const wire::Bye*>(last.get()) == nullptr) {
        session.reject(wire::ErrorCode::PROTOCOL_ERROR);
    }
}

void Listener::serveFirstConnection(PendingFirstConnection& first, std::uint64_t id, const std::stop_token& stop) {
    // Until the users have compared the code, the peer is a stranger still in its handshake.
    if (trustedConnection_) {
        auto connection = TrustedDevices::accept(first, *store_, *trustedConnection_, stop);
        settled(id);
        trustedConnection_->onSession(connection, stop);
        return;
    }
    // The handshake limit ended in handle(), so the users get a separate one to compare the code.
    // firstConnection_ is set here, since handle() rejects the mode when both handlers are absent.
    auto verified = first.verify(firstConnection_->compare, PendingFirstConnection::kDefaultConfirmationMs, stop);
    settled(id);
    firstConnection_->onVerified(verified, stop);
}

KeyPair Listener::identity() {
    return store_->identity(crypto::X25519::keyPair);
}

// Returns a shared copy, so the caller can go on using the offer without the lock; null once
// close() has taken it.
std::shared_ptr<PairingOffer> Listener::currentOffer() {
    std::lock_guard lock(pairingMutex_);
    return pairing_;
}

// Connections cancelled or cut off by close() may fail in many ways; checking closed_ keeps those
// from reaching onError_.
void Listener::report(std::exception_ptr failure) {
    if (!closed_.load()) {
        onError_(failure);
    }
}

} // namespace tandrel::session
