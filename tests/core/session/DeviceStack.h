#pragma once

#include "../store/StoreTestSupport.h"
#include "Eventually.h"
#include "ScriptedUser.h"

#include "crypto/X25519.h"
#include "device/DeviceDirectory.h"
#include "session/Listener.h"
#include "session/TcpListener.h"
#include "store/Store.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::session::testing {

// One device: its own store in its own temporary directory.
class Device {
public:
    Device() : store(store::openStore(directory_.path())) {}
    ~Device() { store->close(); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    KeyPair identity() { return store->identity(crypto::X25519::keyPair); }
    device::DeviceIdentity deviceIdentity() { return device::DeviceIdentity(identity().publicKey()); }

    std::optional<store::Peer> peerOf(Device& other) { return store->peerByKey(other.identity().publicKey()); }

    // Where the store keeps its database: another handle on it stands for another part of the app.
    const std::filesystem::path& directory() const { return directory_.path(); }

private:
    store::testing::TempDir directory_;

public:
    std::shared_ptr<store::Store> store;
};

// What a listener reported, in order.
class ErrorLog {
public:
    Listener::ErrorCallback callback() {
        return [this](std::exception_ptr failure) {
            std::lock_guard lock(mutex_);
            failures_.push_back(failure);
        };
    }
    std::vector<std::exception_ptr> failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    std::size_t count() const { return failures().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<std::exception_ptr> failures_;
};

// The pieces a listener is built from, with harmless defaults, so a test sets only what it needs.
struct ListenerSetup {
    // The pairing offer, made once the port is known.
    std::function<std::shared_ptr<PairingOffer>(std::int32_t port)> offer = [](std::int32_t) { return nullptr; };
    SessionConfig config = SessionConfig();
    Listener::PairedCallback onPaired = [](const store::Peer&) {};
    Listener::SessionCallback onSession = [](SecureSession&, const store::Peer&, std::stop_token) {};
    std::optional<FirstConnectionHandler> firstConnection;
    std::optional<TrustedConnectionHandler> trustedConnection;
};

// A device whose listener runs its accept loop on a thread of its own, on a loopback port.
class ListeningDevice : public Device {
public:
    explicit ListeningDevice(ListenerSetup setup = ListenerSetup()) {
        auto tcp = TcpListener::bind("127.0.0.1", 0);
        port = tcp->boundPort();
        listener = std::make_unique<Listener>(std::move(tcp), store, setup.offer(port), std::move(setup.config),
                                              std::move(setup.onPaired), std::move(setup.onSession), errors.callback(),
                                              std::move(setup.firstConnection), std::move(setup.trustedConnection));
        loop = std::jthread([this](std::stop_token stop) {
            try {
                listener->run(stop);
            } catch (...) {
                loopFailure = std::current_exception();
            }
            loopEnded = true;
        });
    }
    ~ListeningDevice() { stop(); }

    // Closes the listener and waits for its loop, which waits for every connection task.
    void stop() {
        listener->close();
        if (loop.joinable()) {
            loop.join();
        }
    }

    device::DeviceEndpoint endpoint() const { return {"127.0.0.1", port}; }

    ErrorLog errors;
    std::int32_t port = 0;
    std::unique_ptr<Listener> listener;
    std::exception_ptr loopFailure;
    std::atomic<bool> loopEnded{false};
    std::jthread loop;
};

// The handler an application gives its listener: a scripted user, a fixed stored name, and
// sessions kept until the test lets them go.
struct TrustedHandlerScript {
    ScriptedUser user;
    std::string storedName = "Telefon";
    std::mutex mutex;
    std::vector<store::Peer> sessions;
    std::function<void(TrustedConnection&, std::stop_token)> onSession = [](TrustedConnection&, std::stop_token) {};

    TrustedConnectionHandler handler() {
        return {[this](const device::DeviceIdentity&) { return storedName; }, user.comparison(),
                [this](TrustedConnection& connection, std::stop_token stop) {
                    {
                        std::lock_guard lock(mutex);
                        sessions.push_back(connection.peer);
                    }
                    onSession(connection, stop);
                }};
    }
    std::size_t sessionCount() {
        std::lock_guard lock(mutex);
        return sessions.size();
    }
};

// A listener set up as the application sets its own up: a TrustedConnectionHandler and nothing
// else.
inline ListenerSetup trustedSetup(TrustedHandlerScript& side) {
    ListenerSetup setup;
    setup.trustedConnection = side.handler();
    return setup;
}

// Discovery as the test says it is.
class FakeDirectory final : public device::DeviceDirectory {
public:
    device::DiscoveryStateView state() override { return device::DiscoveryStateView(flow_); }
    std::optional<device::DiscoveredDevice> resolve(const std::string& serviceId, std::stop_token) override {
        std::lock_guard lock(mutex_);
        ++resolutions;
        const auto found = devices_.find(serviceId);
        if (found == devices_.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    void put(const std::string& serviceId, device::DiscoveredDevice device) {
        std::lock_guard lock(mutex_);
        devices_.insert_or_assign(serviceId, std::move(device));
    }

    int resolutions = 0;

private:
    runtime::StateFlow<device::DiscoveryState> flow_{device::DiscoveryState(device::DiscoveryStatus::SEARCHING)};
    std::mutex mutex_;
    std::map<std::string, device::DiscoveredDevice> devices_;
};

} // namespace tandrel::session::testing
