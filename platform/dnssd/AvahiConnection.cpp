#include "platform/dnssd/AvahiConnection.h"

#include "platform/dnssd/DnsSdTypes.h"

#include <algorithm>
#include <avahi-client/client.h>
#include <avahi-common/error.h>

namespace tandrel::platform {

std::shared_ptr<AvahiConnection> AvahiConnection::open(const AvahiPoll* poll) {
    std::shared_ptr<AvahiConnection> connection(new AvahiConnection());
    // Without AVAHI_CLIENT_NO_FAIL a daemon that is not there fails the connection at once,
    // so discovery reports a failure instead of waiting for a daemon that may never come.
    auto callback = [](AvahiClient* client, AvahiClientState state, void* self) {
        static_cast<AvahiConnection*>(self)->notify(state, client);
    };
    int error = 0;
    AvahiClient* client = avahi_client_new(poll, static_cast<AvahiClientFlags>(0), callback, connection.get(), &error);
    if (client == nullptr) {
        return nullptr;
    }
    connection->client_ = client;
    return connection;
}

AvahiConnection::~AvahiConnection() {
    if (client_ != nullptr) {
        avahi_client_free(client_);
    }
}

bool AvahiConnection::running() const noexcept {
    return !failed_ && client_ != nullptr && avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING;
}

std::int32_t AvahiConnection::lastError() const noexcept {
    return client_ != nullptr ? avahi_client_errno(client_) : AVAHI_ERR_DISCONNECTED;
}

void AvahiConnection::addListener(AvahiConnectionListener* listener) {
    listeners_.push_back(listener);
}

void AvahiConnection::removeListener(AvahiConnectionListener* listener) {
    std::erase(listeners_, listener);
}

void AvahiConnection::notify(int state, AvahiClient* client) {
    // A listener that reacts by dropping the last hold on this connection must not free it while
    // the remaining listeners are told.
    const auto keepAlive = weak_from_this().lock();
    if (!keepAlive) {
        return;
    }
    // The first call comes from inside avahi_client_new, before client_ is set.
    std::int32_t code = avahi_client_errno(client);
    if (state == AVAHI_CLIENT_FAILURE) {
        failed_ = true;
    }
    // A listener may remove itself, or another, while it is told.
    const auto listeners = listeners_;
    for (auto* listener : listeners) {
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
            continue;
        }
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            listener->daemonRunning();
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            listener->daemonRegistering();
            break;
        case AVAHI_CLIENT_FAILURE:
            listener->connectionFailed(code);
            break;
        default:
            break;
        }
    }
}

} // namespace tandrel::platform

namespace tandrel::platform {

std::int32_t dnsSdErrorCode(int avahiError) noexcept {
    if (avahiError == AVAHI_ERR_ACCESS_DENIED || avahiError == AVAHI_ERR_NOT_PERMITTED) {
        return kDnsSdPolicyDenied;
    }
    return avahiError;
}

} // namespace tandrel::platform
