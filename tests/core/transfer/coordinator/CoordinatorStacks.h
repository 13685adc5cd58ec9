#pragma once

#include "CoordinatorSupport.h"
#include "ScriptedSink.h"

#include "device/DiscoveryTxt.h"
#include "session/DeviceConnections.h"
#include "transfer/coordinator/DefaultTransferConnections.h"
#include "transfer/files/IosTransferSink.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tandrel::transfer::test {

// The platform's receive sink, whose check of a received entry can be held: while held, the
// sender waits for the entry's result, and the check waits until the test lets it go or the
// receive is cancelled.
class GatedSink final : public ForwardingSink {
public:
    class Gate {
    public:
        // Holds every check from now on but the first `passing` ones.
        void hold(int passing = 0) {
            std::lock_guard lock(mutex_);
            passing_ = passing;
            set(true);
        }
        void release() {
            std::lock_guard lock(mutex_);
            set(false);
        }
        bool holding() {
            std::lock_guard lock(mutex_);
            return held_ > 0;
        }
        void pass(std::stop_token stop) {
            std::unique_lock lock(mutex_);
            if (closed_ && passing_ > 0) {
                --passing_;
                return;
            }
            ++held_;
            const bool released = changed_.wait(lock, stop, [this] { return !closed_; });
            --held_;
            if (!released) {
                throw runtime::CancelledError();
            }
        }

    private:
        void set(bool closed) {
            closed_ = closed;
            changed_.notify_all();
        }

        std::mutex mutex_;
        std::condition_variable_any changed_;
        bool closed_ = false;
        int passing_ = 0;
        int held_ = 0;
    };

    GatedSink(std::shared_ptr<TransferSink> sink, std::shared_ptr<Gate> gate)
        : ForwardingSink(std::move(sink)), gate_(std::move(gate)) {}

    TransferItemResult complete(const std::string& entryId, std::int64_t size, std::span<const std::uint8_t> digest,
                                std::stop_token stop) override {
        gate_->pass(stop);
        return ForwardingSink::complete(entryId, size, digest, std::move(stop));
    }

private:
    std::shared_ptr<Gate> gate_;
};

// One device with the stack the app builds: its store in a temporary directory, a listener on
// loopback whose trusted connections and first connections go to the coordinator, device
// connections over a discovery the test fills in, content in memory that a test can hold in the
// middle of a data phase, the platform's receive sink under a temporary folder (its entry checks can
// be held too, and a script can act as its operations begin), and a manual clock for every time-out
// of the coordinator and its admission.
class StackDevice {
public:
    explicit StackDevice(std::string deviceName) : name(std::move(deviceName)), listening(setup()) {}
    ~StackDevice() {
        if (auto* running = current()) {
            running->close();
        }
        listening.stop();
    }
    StackDevice(const StackDevice&) = delete;
    StackDevice& operator=(const StackDevice&) = delete;

    // A new coordinator over the device's store, as every start of the stack builds one.
    DefaultTransferCoordinator& start() {
        auto connections = std::make_shared<DefaultTransferConnections>(
            std::make_shared<session::DeviceConnections>(directory, listening.store, name));
        auto made = std::make_unique<DefaultTransferCoordinator>(
            listening.store, connections, gated, [this] { return inbox.path().string(); },
            [this](const TransferManifest& manifest, const device::DeviceIdentity& sender,
                   const std::string& destination) {
                auto sink =
                    std::make_shared<IosTransferSink>(destination, manifest, sender, listening.store,
                                                      [script = sinkScript](int) { return script->freeSpace(); });
                return std::make_shared<GatedSink>(std::make_shared<ScriptedSink>(std::move(sink), sinkScript),
                                                   sinkGate);
            },
            clock);
        made->ready();
        std::lock_guard lock(mutex_);
        current_ = made.get();
        coordinators_.push_back(std::move(made));
        return *current_;
    }

    DefaultTransferCoordinator& coordinator() { return *current(); }

    device::DeviceIdentity identity() { return listening.deviceIdentity(); }
    std::string serviceId() { return "mdns:" + device::DiscoveryTxt::identityHint(identity()); }

    device::DiscoveredDevice advertised(const device::DeviceEndpoint& endpoint) {
        return device::DiscoveredDevice(serviceId(),
                                        device::DeviceAdvertisement(name,
                                                                    device::DiscoveryTxt::identityHint(identity()),
                                                                    endpoint.port(), {2}, {}, true),
                                        {endpoint});
    }
    // Discovery on this device lists `other` at `endpoint`, by default where it listens.
    void sees(StackDevice& other, std::optional<device::DeviceEndpoint> endpoint = std::nullopt) {
        directory->put(other.serviceId(), other.advertised(endpoint.value_or(other.listening.endpoint())));
    }
    // Both devices store each other as trusted.
    void trusts(StackDevice& other) {
        listening.store->upsertPeer(other.identity().staticPublic(), other.name);
        other.listening.store->upsertPeer(identity().staticPublic(), name);
    }

    const std::string name;
    std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>(1'000'000);
    std::shared_ptr<session::testing::FakeDirectory> directory = std::make_shared<session::testing::FakeDirectory>();
    std::shared_ptr<MemoryContent> content = std::make_shared<MemoryContent>();
    std::shared_ptr<GatedContent> gated = std::make_shared<GatedContent>(content);
    std::shared_ptr<GatedSink::Gate> sinkGate = std::make_shared<GatedSink::Gate>();
    std::shared_ptr<SinkScript> sinkScript = std::make_shared<SinkScript>();
    store::testing::TempDir inbox;
    // Trusted connections the listener has handed on: transfers and resume requests from the peer.
    std::atomic<int> served{0};

private:
    DefaultTransferCoordinator* current() {
        std::lock_guard lock(mutex_);
        return current_;
    }

    session::testing::ListenerSetup setup() {
        session::testing::ListenerSetup made;
        made.trustedConnection = session::TrustedConnectionHandler{
            [](const device::DeviceIdentity&) { return std::string("Karşı cihaz"); },
            [this](const session::PairingChallenge& challenge, std::stop_token stop) {
                auto* running = current();
                return running != nullptr && running->compareIncoming(challenge, "Karşı cihaz", std::move(stop));
            },
            [this](session::TrustedConnection& connection, std::stop_token stop) {
                ++served;
                if (auto* running = current()) {
                    running->receive(std::move(connection), std::move(stop));
                }
            },
            [this] {
                auto* running = current();
                return running != nullptr && running->receivingEnabled();
            }};
        return made;
    }

    std::mutex mutex_;
    DefaultTransferCoordinator* current_ = nullptr;
    // Closed coordinators stay until the device goes, so no connection can outlive its target.
    std::vector<std::unique_ptr<DefaultTransferCoordinator>> coordinators_;

public:
    // Last, so it goes first: its connections reach everything above.
    session::testing::ListeningDevice listening;
};

} // namespace tandrel::transfer::test
