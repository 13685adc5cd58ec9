/*
 * Resolves one service instance by running an Avahi resolver per location and merging the answers.
 * resolve() fills locations_ and starts the deadline; an answer arrives in onResolved(), which
 * records it in its Location and asks finishIfDone() whether all are in. The deadline calls the
 * same method, so both ways end in one place, which first clears the state through stop() and then
 * calls one handler. resolving_ is true between resolve() and stop(), and late callbacks check it.
 */
#include "platform/dnssd/AvahiNetService.h"

#include "platform/dnssd/AvahiNames.h"
#include "platform/dnssd/AvahiTxt.h"

#include <algorithm>
#include <arpa/inet.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <cstring>
#include <netinet/in.h>

namespace tandrel::platform {
namespace {

// Builds the raw sockaddr bytes. The port comes in host order and is converted by htons(), so 8080
// is stored as the bytes 1F 90, while Avahi's address is already in network order and is copied as
// it is. Anything but IPv4 is read as IPv6, so the caller must filter out other protocols.
SocketAddressBytes socketAddress(const AvahiAddress& address, int interfaceIndex, std::uint16_t port) {
    if (address.proto == AVAHI_PROTO_INET) {
        sockaddr_in ipv4{};
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(port);
        ipv4.sin_addr.s_addr = address.data.ipv4.address;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&ipv4);
        return SocketAddressBytes(bytes, bytes + sizeof ipv4);
    }
    sockaddr_in6 ipv6{};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(port);
    std::memcpy(&ipv6.sin6_addr, address.data.ipv6.address, sizeof ipv6.sin6_addr);
    // A link-local address means nothing without its interface.
    if (IN6_IS_ADDR_LINKLOCAL(&ipv6.sin6_addr) || IN6_IS_ADDR_MC_LINKLOCAL(&ipv6.sin6_addr)) {
        // For fe80::1 seen on interface 3 the scope is 3; for a global address such as 2001:db8::1
        // it stays 0.
        ipv6.sin6_scope_id = static_cast<std::uint32_t>(interfaceIndex);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&ipv6);
    return SocketAddressBytes(bytes, bytes + sizeof ipv6);
}

} // namespace

AvahiNetService::AvahiNetService(std::shared_ptr<AvahiConnection> connection, const AvahiPoll* poll,
                                 ServiceInstance instance)
    : connection_(std::move(connection)), instance_(std::move(instance)),
      deadline_(poll, [this] { finishIfDone(true); }) {}

AvahiNetService::~AvahiNetService() {
    stop();
}

// Starting again drops a running resolution without calling its handlers.
void AvahiNetService::resolve(std::int64_t timeoutMs, ResolvedHandler onResolved, FailureHandler onFailure) {
    stop();
    resolving_ = true;
    onResolved_ = std::move(onResolved);
    onFailure_ = std::move(onFailure);
    auto where = instance_.locations;
    // An instance without locations is looked up once, on any interface and protocol.
    if (where.empty()) {
        where.push_back(ServiceLocation{AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC});
    }
    const auto type = withoutTrailingDots(instance_.type);
    const auto domain = withoutTrailingDots(instance_.domain);
    auto callback = [](AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                       const char*, const char*, const char*, const AvahiAddress* address, std::uint16_t port,
                       AvahiStringList* txt, AvahiLookupResultFlags, void* self) {
        auto* location = static_cast<Location*>(self);
        location->service->onResolved(*location, event, address, port, txt);
    };
    for (const auto& place : where) {
        // Avahi keeps a raw pointer to the Location, so each is allocated on its own and stays put
        // while locations_ grows.
        auto location = std::make_unique<Location>();
        location->service = this;
        location->where = place;
        if (connection_ == nullptr || connection_->failed()) {
            location->done = true;
            location->error = AVAHI_ERR_DISCONNECTED;
        } else {
            // Asking for the address family of the protocol the instance was seen on gives one
            // address of each family on each interface.
            location->resolver = avahi_service_resolver_new(
                connection_->client(), place.interfaceIndex, place.protocol, instance_.name.c_str(), type.c_str(),
                domain.c_str(), place.protocol, static_cast<AvahiLookupFlags>(0), callback, location.get());
            if (location->resolver == nullptr) {
                location->done = true;
                location->error = avahi_client_errno(connection_->client());
            }
        }
        locations_.push_back(std::move(location));
    }
    // Locations that failed at once are reported from the loop, never from inside resolve().
    const bool allFailed = std::all_of(locations_.begin(), locations_.end(), [](const auto& l) { return l->done; });
    // When every location failed at once, the deadline fires with all of them done, so
    // finishIfDone() reports the first stored error and not a time-out.
    deadline_.startAfter(allFailed ? 0 : timeoutMs);
}

void AvahiNetService::stop() {
    resolving_ = false;
    onResolved_ = nullptr;
    onFailure_ = nullptr;
    deadline_.cancel();
    // Resolvers must go before their Locations, which Avahi would otherwise still point to.
    freeResolvers();
    locations_.clear();
}

void AvahiNetService::onResolved(Location& location, int event, const void* address, std::uint16_t port,
                                 const void* txt) {
    if (!resolving_ || location.done) {
        return;
    }
    if (location.resolver != nullptr) {
        // Avahi resolvers keep watching the records; one answer is all a resolution wants.
        avahi_service_resolver_free(location.resolver);
        // Cleared so that freeResolvers() does not free it a second time.
        location.resolver = nullptr;
    }
    location.done = true;
    if (event == AVAHI_RESOLVER_FOUND) {
        ResolvedService resolved;
        resolved.txt = fromAvahiStringList(static_cast<const AvahiStringList*>(txt));
        resolved.port = port;
        const auto* avahiAddress = static_cast<const AvahiAddress*>(address);
        if (avahiAddress != nullptr &&
            (avahiAddress->proto == AVAHI_PROTO_INET || avahiAddress->proto == AVAHI_PROTO_INET6)) {
            resolved.addresses.push_back(socketAddress(*avahiAddress, location.where.interfaceIndex, port));
        }
        location.resolved = std::move(resolved);
    } else {
        location.error = avahi_client_errno(connection_->client());
    }
    // Must stay last: finishing clears locations_ and so destroys `location`.
    finishIfDone(false);
}

// Walks the locations in order, merging results and noting the first error. Say one of three
// resolved, one failed and one is pending: a call from onResolved() returns and waits, while the
// deadline's call delivers the one result. If none resolved, a pending location makes the outcome
// a time-out; otherwise the first error in location order is reported.
void AvahiNetService::finishIfDone(bool deadlinePassed) {
    if (!resolving_) {
        return;
    }
    std::optional<ResolvedService> merged;
    int firstError = 0;
    bool allDone = true;
    for (const auto& location : locations_) {
        allDone = allDone && location->done;
        if (location->resolved) {
            if (!merged) {
                merged = ResolvedService{location->resolved->txt, location->resolved->port, {}};
            }
            for (const auto& address : location->resolved->addresses) {
                merged->addresses.push_back(address);
            }
        } else if (location->done && firstError == 0) {
            firstError = location->error;
        }
    }
    if (!allDone && !deadlinePassed) {
        return;
    }
    const bool timedOut = !allDone;
    // Copy the handlers and end the resolution first: a handler may stop or release this object.
    auto self = shared_from_this();
    auto resolvedHandler = onResolved_;
    auto failureHandler = onFailure_;
    // `merged` and the copied handlers own their data, so they outlast the locations and members
    // that stop() empties.
    stop();
    if (merged) {
        if (resolvedHandler) {
            resolvedHandler(*merged);
        }
    } else if (failureHandler) {
        failureHandler(dnsSdErrorCode(timedOut ? AVAHI_ERR_TIMEOUT : firstError));
    }
}

void AvahiNetService::freeResolvers() {
    for (auto& location : locations_) {
        if (location->resolver != nullptr) {
            avahi_service_resolver_free(location->resolver);
            location->resolver = nullptr;
        }
    }
}

} // namespace tandrel::platform
