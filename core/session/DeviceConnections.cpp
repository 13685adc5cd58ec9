/*
 * Reaches a device through whatever kind of target the caller holds, either to pair with it or to
 * open a trusted session. resolve reduces the target to one Resolved value, pair and open check
 * that value against what they need, and attempt then calls their lambda for one endpoint after
 * another until one returns. If a step after the session was made fails, the lambda closes the
 * session before it passes the failure on. Whether attempt then moves on is decided by the
 * caller's canRetry and by isFinal.
 */
#include "session/DeviceConnections.h"

#include "device/DiscoveryTxt.h"
#include "noise/NoiseException.h"
#include "session/Connector.h"
#include "session/FailureChain.h"
#include "session/PairingVerificationFailed.h"
#include "session/TransportException.h"
#include "session/TrustedDevices.h"
#include "wire/Bye.h"

#include <array>
#include <atomic>
#include <string_view>
#include <utility>

namespace tandrel::session {
namespace {

constexpr std::string_view kServiceIdPrefix = "mdns:";
constexpr std::array<std::int32_t, 1> kVersionOne{1};

// Failures after which another endpoint of the same device would meet the same answer.
bool isFinal(std::exception_ptr failure) {
    // `failure` must hold a TransportException, as it does when attempt calls this; any other type
    // would escape from here. Handlers are tried in order, so the specific types have to stand
    // above their base, TransportException.
    try {
        std::rethrow_exception(failure);
    } catch (const TrustRevoked&) {
        return true;
    } catch (const HandshakeRejected&) {
        return true;
    } catch (const RemoteError&) {
        return true;
    } catch (const PairingVerificationFailed&) {
        return true;
    } catch (const DeviceIdentityChanged&) {
        return true;
    } catch (const TransportException&) {
        // A Noise failure arrives as the cause of a plain TransportException, so the type alone
        // does not show it and the cause chain has to be searched.
        return hasCause<noise::NoiseException>(failure);
    }
}

} // namespace

DeviceConnections::DeviceConnections(std::shared_ptr<device::DeviceDirectory> directory,
                                     std::shared_ptr<store::Store> store, std::string localName, SessionConfig config)
    : directory_(std::move(directory)), store_(std::move(store)), localName_(std::move(localName)),
      config_(std::move(config)) {}

store::Peer DeviceConnections::pair(const device::ConnectionTarget& target, const CodeComparison& compare,
                                    std::stop_token stop, const KnownKey& known) {
    // A pairing link carries its own address and key, so it needs no resolving, no code and no
    // choice of endpoint.
    if (const auto* legacy = target.as<device::ConnectionTarget::LegacyQr>()) {
        return Connector::pair(legacy->pairing(), *store_, localName_, config_, stop);
    }
    const auto resolved = resolve(target, stop);
    // Only a Nearby target can fail here, for example one announcing {1}: resolve gives a Direct
    // target the versions {2}.
    if (!resolved.versions.contains(2)) {
        throw DeviceUpdateRequired();
    }
    // Set once the code is shown: from then on nothing moves on to another endpoint.
    std::atomic<bool> verificationStarted{false};
    const CodeComparison checkedCompare = [&](const PairingChallenge& challenge, std::stop_token prompt) {
        // Set before the hint check, so a mismatch found there also ends the attempts.
        verificationStarted.store(true);
        // The key is proven by now, while the hint was only a claim. Checking before compare means
        // the user is not asked about a device other than the one chosen. Without a hint this
        // check is skipped.
        if (resolved.hint && device::DiscoveryTxt::identityHint(challenge.remoteIdentity()) != *resolved.hint) {
            throw DeviceIdentityChanged();
        }
        return compare(challenge, std::move(prompt));
    };
    return attempt<store::Peer>(
        resolved.endpoints, [&] { return !verificationStarted.load(); },
        [&](const device::DeviceEndpoint& endpoint) {
            auto connection =
                TrustedDevices::pair(endpoint, resolved.name, *store_, checkedCompare, config_, stop, known);
            try {
                // Pairing needs no lasting session: the peer is what the caller wants, so the
                // session says Bye and closes before the peer is returned.
                connection.session->send(*wire::Bye::instance(), stop);
            } catch (...) {
                closeDuringFailure(*connection.session, std::current_exception());
                throw;
            }
            connection.session->close();
            return connection.peer;
        });
}

std::unique_ptr<SecureSession> DeviceConnections::open(const store::Peer& peer, const device::ConnectionTarget& target,
                                                       std::stop_token stop) {
    const auto resolved = resolve(target, stop);
    // Compares the target with the paired key before anything is dialled. A pairing link gives no
    // hint, and then the handshake against the stored key is what tells a wrong device.
    if (resolved.hint &&
        *resolved.hint != device::DiscoveryTxt::identityHint(device::DeviceIdentity(peer.static_public))) {
        throw DeviceIdentityChanged();
    }
    // Version 2 wins whenever it is offered: {1, 2} opens with version 2, {1} with version 1, and
    // {3} ends in DeviceUpdateRequired.
    const bool versionTwo = resolved.versions.contains(2);
    if (!versionTwo && !resolved.versions.contains(1)) {
        throw DeviceUpdateRequired();
    }
    // Opening shows the user nothing, so there is no point after which a retry is barred; isFinal
    // alone decides.
    return attempt<std::unique_ptr<SecureSession>>(
        resolved.endpoints, [] { return true; },
        [&](const device::DeviceEndpoint& endpoint) {
            auto session = versionTwo
                               ? TrustedDevices::open(peer, endpoint, *store_, config_, stop)
                               : Connector::open(peer, *store_, config_, kVersionOne, endpoint, kTrustedV1Mode, stop);
            try {
                // Runs only once a session stands, so an endpoint that failed never replaces the
                // remembered address.
                store_->rememberEndpoint(peer, endpoint);
                // The session proved the paired key at the announced endpoint: the device goes by
                // the name announced there. An announcement alone renames nothing, since anyone
                // can announce a paired device's hint.
                if (resolved.announced && resolved.name != peer.name) {
                    store_->renamePeer(device::DeviceIdentity(peer.static_public), resolved.name);
                }
            } catch (...) {
                // The caller has not received the session yet, so a failure in the store must
                // close it here.
                closeDuringFailure(*session, std::current_exception());
                throw;
            }
            return session;
        });
}

DeviceConnections::Resolved DeviceConnections::resolve(const device::ConnectionTarget& target,
                                                       const std::stop_token& stop) {
    if (const auto* nearby = target.as<device::ConnectionTarget::Nearby>()) {
        const auto device = directory_->resolve(nearby->serviceId(), stop);
        if (!device) {
            throw DeviceUnavailable();
        }
        // The hint is the service id without its prefix: "mdns:ab12" gives "ab12". An id without
        // the prefix is used whole.
        std::string hint = nearby->serviceId();
        if (std::string_view(hint).starts_with(kServiceIdPrefix)) {
            hint.erase(0, kServiceIdPrefix.size());
        }
        // The directory's answer must still match the chosen id. If "mdns:ab12" now advertises the
        // hint "cd34", the operation stops before any connection.
        if (device->serviceId() != nearby->serviceId() || device->advertisement().identityHint() != hint) {
            throw DeviceIdentityChanged();
        }
        const auto& advertisement = device->advertisement();
        return {advertisement.name(),
                hint,
                {advertisement.versions().begin(), advertisement.versions().end()},
                device->endpoints(),
                true};
    }
    if (const auto* direct = target.as<device::ConnectionTarget::Direct>()) {
        // `announced` keeps its default of false, so opening through a Direct target never renames
        // the peer.
        return {direct->name(), direct->identityHint(), {2}, {direct->endpoint()}};
    }
    // Only open gets here, since pair handles a pairing link before it resolves. The single
    // version 1 sends open down the mode 2 path.
    const auto& pairing = target.as<device::ConnectionTarget::LegacyQr>()->pairing();
    return {pairing.name(), std::nullopt, {1}, {device::DeviceEndpoint(pairing.host(), pairing.port())}};
}

template <class Result>
Result DeviceConnections::attempt(const device::EndpointList& endpoints, const std::function<bool()>& canRetry,
                                  const std::function<Result(const device::DeviceEndpoint&)>& tryEndpoint) {
    device::EndpointList distinct;
    for (const auto& endpoint : endpoints) {
        // The limit counts the entries of `distinct`, not the endpoints read, so one that
        // addEndpoint does not add uses up none of the eight.
        if (distinct.size() == kMaxEndpoints) {
            break;
        }
        device::addEndpoint(distinct, endpoint);
    }
    std::exception_ptr last;
    for (const auto& endpoint : distinct) {
        try {
            return tryEndpoint(endpoint);
        } catch (const TransportException&) {
            const auto failure = std::current_exception();
            // The bare throw passes on the original exception with its type. Failures other than
            // TransportException are not caught at all and end the loop too.
            if (!canRetry() || isFinal(failure)) {
                throw;
            }
            // Only the latest failure is kept: if three endpoints all fail to connect, the caller
            // sees the third one's failure.
            last = failure;
        }
    }
    if (last) {
        std::rethrow_exception(last);
    }
    // Reached only with an empty list, because each endpoint tried either returns, throws or sets
    // `last`.
    throw DeviceUnavailable();
}

} // namespace tandrel::session
