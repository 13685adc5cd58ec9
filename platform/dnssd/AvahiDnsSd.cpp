/*
 * Owns the Avahi event loop and one shared daemon connection, and builds the path monitor,
 * browsers, publications and services that run on them. Each factory takes the loop's lock before
 * touching Avahi, since the loop thread dispatches under the same lock. The connection is opened
 * on first need and handed out as a shared pointer.
 */
#include "platform/dnssd/AvahiDnsSd.h"

#include "platform/dnssd/AvahiBrowser.h"
#include "platform/dnssd/AvahiNetService.h"
#include "platform/dnssd/AvahiPublication.h"
#include "platform/dnssd/NetlinkPathMonitor.h"

#include <cstdio>
#include <mutex>

namespace tandrel::platform {

AvahiDnsSd::AvahiDnsSd() = default;

AvahiDnsSd::~AvahiDnsSd() {
    std::lock_guard guard(loop_);
    // Reset by hand because the member's own destructor would run only after the guard has
    // released the lock.
    connection_.reset();
}

std::unique_ptr<PathMonitor> AvahiDnsSd::makePathMonitor() {
    std::lock_guard guard(loop_);
    return std::make_unique<NetlinkPathMonitor>(loop_.poll());
}

std::unique_ptr<ServiceBrowser> AvahiDnsSd::makeBrowser(std::string_view type, std::string_view domain) {
    std::lock_guard guard(loop_);
    auto daemon = connection();
    if (daemon == nullptr) {
        return nullptr;
    }
    return std::make_unique<AvahiBrowser>(std::move(daemon), loop_.poll(), std::string(type), std::string(domain));
}

std::unique_ptr<ServicePublication> AvahiDnsSd::makePublication(std::string_view domain, std::string_view type,
                                                                std::string_view name, int port) {
    std::lock_guard guard(loop_);
    auto daemon = connection();
    if (daemon == nullptr) {
        return nullptr;
    }
    return std::make_unique<AvahiPublication>(std::move(daemon), std::string(domain), std::string(type),
                                              std::string(name), port);
}

std::shared_ptr<NetService> AvahiDnsSd::makeService(const ServiceInstance& instance) {
    std::lock_guard guard(loop_);
    // A null connection is passed on here, and the service then reports the failure through
    // resolve().
    return std::make_shared<AvahiNetService>(connection(), loop_.poll(), instance);
}

void AvahiDnsSd::log(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

std::shared_ptr<AvahiConnection> AvahiDnsSd::connection() {
    // Objects made earlier keep the failed connection through their own shared pointers; only
    // later ones get the new one.
    if (connection_ == nullptr || connection_->failed()) {
        connection_ = AvahiConnection::open(loop_.poll());
    }
    return connection_;
}

} // namespace tandrel::platform
