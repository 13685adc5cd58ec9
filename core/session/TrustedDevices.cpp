/*
 * Carries a first connection through to stored trust. pair() and accept() hand verify() callables
 * for making the connection and naming the peer. verify() takes the store's pairing authorization
 * when the code is due, commits the peer under it, binds the session to that trust and exchanges
 * confirmations, then closes the authorization whether or not this worked. open() needs none of
 * these steps and goes to Connector with a peer already stored.
 */
#include "session/TrustedDevices.h"

#include "crypto/X25519.h"
#include "runtime/CancelledError.h"
#include "runtime/Text.h"
#include "session/ConnectionMode.h"
#include "session/Connector.h"
#include "session/FailureChain.h"
#include "session/FirstConnection.h"
#include "session/StoreTrust.h"
#include "session/TransportException.h"

#include <array>
#include <mutex>
#include <utility>

namespace tandrel::session {
namespace {

constexpr std::array<std::int32_t, 1> kVersionTwo{2};

// Applied twice in a pairing: to the caller's name before connecting, and to the name finally
// chosen before it is stored.
void requireName(std::string_view name) {
    if (runtime::isBlank(name)) {
        throw runtime::ArgumentError("device name is empty");
    }
}

} // namespace

TrustedConnection TrustedDevices::pair(const device::DeviceEndpoint& endpoint, std::string_view name,
                                       store::Store& store, const CodeComparison& compare, const SessionConfig& config,
                                       std::stop_token stop, const KnownKey& known) {
    requireName(name);
    // An owned string, so both branches of the lookup below yield the same type. The lambda refers
    // to it and is called only while pair() runs.
    const std::string given(name);
    // A device paired again keeps its stored name, which follows what it announces; the target's
    // name (a placeholder for a typed address) is only for a device met for the first time.
    const auto stored = [&given, &store](const device::DeviceIdentity& identity) {
        const auto peer = store.peerByKey(identity.bytes());
        return peer ? peer->name : given;
    };
    return verify(
        store, stored, endpoint, compare, true,
        [&](const CodeComparison& wrapped, std::stop_token token) {
            return FirstConnection::connect(endpoint, store.identity(crypto::X25519::keyPair), wrapped, config,
                                            PendingFirstConnection::kDefaultConfirmationMs, std::move(token), known);
        },
        std::move(stop));
}

TrustedConnection TrustedDevices::accept(PendingFirstConnection& pending, store::Store& store,
                                         const TrustedConnectionHandler& handler, std::stop_token stop) {
    // `false` makes this side the responder in confirmTrustCommitted; with no endpoint, the store
    // is given neither host nor port.
    return verify(
        store, handler.deviceName, std::nullopt, handler.compare, false,
        [&pending](const CodeComparison& wrapped, std::stop_token token) {
            return pending.verify(wrapped, PendingFirstConnection::kDefaultConfirmationMs, std::move(token));
        },
        std::move(stop));
}

std::unique_ptr<SecureSession> TrustedDevices::open(const store::Peer& peer, const device::DeviceEndpoint& endpoint,
                                                    store::Store& store, const SessionConfig& config,
                                                    std::stop_token stop) {
    return Connector::open(peer, store, config, kVersionTwo, endpoint, kTrustedV2Mode, std::move(stop));
}

TrustedConnection TrustedDevices::verify(store::Store& store,
                                         const std::function<std::string(const device::DeviceIdentity&)>& name,
                                         const std::optional<device::DeviceEndpoint>& endpoint,
                                         const CodeComparison& compare, bool initiator, const Establish& establish,
                                         std::stop_token stop) {
    // Cancelled by the caller or by a revocation of the pairing authorization; the revocation
    // callback may outlive this call (a forget's snapshot), so it holds its own copy of the source.
    std::stop_source pairingScope;
    // Stopping passes one way: the caller's token stops the scope, while a revocation stops the
    // scope and leaves the caller's token untouched.
    const std::stop_callback forward(stop, [pairingScope]() mutable { pairingScope.request_stop(); });
    // Guards `permit`, which is set on whatever thread runs the comparison. It is held just for
    // moving or copying the pointer, never while the store or the user is being waited for.
    std::mutex permitMutex;
    std::shared_ptr<store::TrustAuthorization> permit;
    std::optional<VerifiedConnection> connection;
    std::optional<TrustedConnection> result;
    std::exception_ptr failure;
    try {
        const CodeComparison wrapped = [&](const PairingChallenge& challenge, std::stop_token prompt) {
            auto grant = store.beginPairing(challenge.remoteIdentity(),
                                            [pairingScope]() mutable { pairingScope.request_stop(); });
            {
                std::lock_guard lock(permitMutex);
                // Published before the comparison starts, so that the cleanup finds the
                // authorization and closes it even when compare throws.
                permit = std::move(grant);
            }
            return compare(challenge, std::move(prompt));
        };
        connection = establish(wrapped, pairingScope.get_token());
        // Catches a stop that came as establish() was returning, before a name is asked for and
        // trust is written.
        runtime::throwIfStopped(pairingScope.get_token());
        const auto storedName = name(connection->remoteIdentity);
        requireName(storedName);
        std::shared_ptr<store::TrustAuthorization> grant;
        {
            std::lock_guard lock(permitMutex);
            grant = permit;
        }
        // Null when establish() returned without calling the wrapped comparison; there is then no
        // authorization to commit under.
        if (!grant) {
            throw runtime::StateError("Required value was null.");
        }
        std::optional<std::string_view> host;
        std::optional<std::int32_t> port;
        if (endpoint) {
            host = endpoint->host();
            port = endpoint->port();
        }
        // The order counts: the session is bound to the row that trust() returns, and the
        // confirmation comes last because it tells the other side that this one has stored its
        // trust.
        const auto peer = store.trust(*grant, storedName, host, port);
        connection->session->bindTrust(storeTrust(store, peer));
        connection->session->confirmTrustCommitted(initiator, pairingScope.get_token());
        result = TrustedConnection{std::move(connection->session), peer};
    } catch (...) {
        // Kept instead of rethrown, so that success and failure both pass through the closing of
        // the authorization below.
        failure = std::current_exception();
    }
    std::shared_ptr<store::TrustAuthorization> grant;
    {
        std::lock_guard lock(permitMutex);
        grant = permit;
    }
    // Null when the attempt failed before a code was due. The pointer is kept beyond close(),
    // since isRevoked() is asked further down.
    if (grant) {
        grant->close();
    }
    if (!failure) {
        return std::move(*result);
    }
    if (connection && connection->session) {
        closeDuringFailure(*connection->session, failure);
    }
    try {
        std::rethrow_exception(failure);
    } catch (const runtime::CancelledError&) {
        // A caller's stop and a revocation both arrive as CancelledError through the shared scope,
        // and this tells them apart; if both happened, TrustRevoked wins. Other failures leave
        // unchanged.
        if (grant && grant->isRevoked()) {
            throw TrustRevoked();
        }
        throw;
    }
}

} // namespace tandrel::session
