/*
 * Stands in for DNS-SD so that tests decide when and what the platform reports. `FakeDnsSd` gives
 * monitors, browsers and publications to the caller and remembers just the latest of each by raw
 * pointer, while services are shared and stay in a list. Starting an object only stores its
 * handlers; nothing is reported until the test calls them, and cancelling or stopping empties
 * them. Switches such as `canMakeBrowser` have to be set before the object in question is made.
 */
#pragma once

#include "platform/dnssd/DnsSdPlatform.h"

#include <arpa/inet.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <vector>

// A DNS-SD platform played by the test: it keeps every object made, with the handlers they were
// started with, so the test can deliver browser states, results, path updates and resolution
// outcomes as the platform would.
namespace tandrel::platform::testing {

// Recursive, so a thread that already holds the lock may take it again, as when a callback
// delivered under the lock takes it itself.
class RecursiveDispatcher final : public device::DiscoveryDispatcher {
public:
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Counts what was started, on the platform, so that it outlives objects dropped by a failure.
struct StartCount {
    int started = 0;
};

struct FakePathMonitor final : PathMonitor {
    explicit FakePathMonitor(StartCount& count) : count(count) {}
    void start(UpdateHandler handler) override {
        // Monitors, browsers and publications share this count, so starting one of each gives 3.
        // Resolutions are counted apart, in `resolves`.
        ++count.started;
        onUpdate = std::move(handler);
    }
    void cancel() override {
        cancelled = true;
        onUpdate = nullptr;
    }
    // Refers to `starts` in `FakeDnsSd`, which therefore has to outlive the monitor.
    StartCount& count;
    UpdateHandler onUpdate;
    bool cancelled = false;
};

struct FakeBrowser final : ServiceBrowser {
    explicit FakeBrowser(StartCount& count) : count(count) {}
    void start(StateHandler state, ResultsHandler results) override {
        ++count.started;
        onState = std::move(state);
        onResults = std::move(results);
    }
    void cancel() override {
        cancelled = true;
        onState = nullptr;
        onResults = nullptr;
    }
    StartCount& count;
    StateHandler onState;
    ResultsHandler onResults;
    bool cancelled = false;
};

struct FakePublication final : ServicePublication {
    explicit FakePublication(StartCount& count) : count(count) {}
    bool setTxtRecord(const TxtRecord& record) override {
        // The record is kept even when it is refused, so a test can see what was offered.
        txt = record;
        return acceptTxt;
    }
    void publish(FailureHandler handler) override {
        ++count.started;
        onFailure = std::move(handler);
    }
    void stop() override {
        stopped = true;
        onFailure = nullptr;
    }
    StartCount& count;
    std::string domain, type, name;
    int port = 0;
    bool acceptTxt = true;
    TxtRecord txt;
    FailureHandler onFailure;
    bool stopped = false;
};

struct FakeNetService final : NetService {
    explicit FakeNetService(ServiceInstance made) : made_(std::move(made)) {}
    const ServiceInstance& instance() const override { return made_; }
    // The timeout is only recorded and never runs out by itself; a test plays it by calling
    // `fail`. Resolving again replaces the earlier handlers.
    void resolve(std::int64_t timeout, ResolvedHandler resolved, FailureHandler failed) override {
        ++resolves;
        timeoutMs = timeout;
        onResolved = std::move(resolved);
        onFailure = std::move(failed);
    }
    void stop() override {
        ++stops;
        onResolved = nullptr;
        onFailure = nullptr;
    }
    // True from `resolve` until `stop`, `succeed` or `fail`, each of which empties `onResolved`.
    bool resolving() const { return onResolved != nullptr; }
    // As the platform reports: with the handlers cleared first, since a callback ends the resolution.
    void succeed(const ResolvedService& resolved) {
        // The handler is moved to a local, so it stays alive while it runs even if it calls
        // `stop`. If it calls `resolve`, the new handlers are kept, because the clearing is
        // already done. A resolution must be running, or there is no handler to call.
        auto handler = std::exchange(onResolved, nullptr);
        onFailure = nullptr;
        handler(resolved);
    }
    void fail(std::int32_t code) {
        auto handler = std::exchange(onFailure, nullptr);
        onResolved = nullptr;
        handler(code);
    }

    ServiceInstance made_;
    ResolvedHandler onResolved;
    FailureHandler onFailure;
    std::int64_t timeoutMs = 0;
    int resolves = 0;
    int stops = 0;
};

class FakeDnsSd final : public DnsSdPlatform {
public:
    device::DiscoveryDispatcher& dispatcher() override { return dispatcher_; }

    std::unique_ptr<PathMonitor> makePathMonitor() override {
        // Null tells the caller that the platform could not make a monitor; `pathMonitor` then
        // keeps its former value.
        if (!canMakePathMonitor) {
            return nullptr;
        }
        auto monitor = std::make_unique<FakePathMonitor>(starts);
        // Valid only as long as the caller keeps the monitor, as it is the sole owner.
        pathMonitor = monitor.get();
        return monitor;
    }
    std::unique_ptr<ServiceBrowser> makeBrowser(std::string_view type, std::string_view domain) override {
        if (!canMakeBrowser) {
            return nullptr;
        }
        browsedType = type;
        browsedDomain = domain;
        auto made = std::make_unique<FakeBrowser>(starts);
        browser = made.get();
        return made;
    }
    std::unique_ptr<ServicePublication> makePublication(std::string_view domain, std::string_view type,
                                                        std::string_view name, int port) override {
        auto made = std::make_unique<FakePublication>(starts);
        made->domain = domain;
        made->type = type;
        made->name = name;
        made->port = port;
        // Copied when the publication is made, so changing the platform's switch later affects
        // only later publications.
        made->acceptTxt = acceptTxt;
        publication = made.get();
        return made;
    }
    std::shared_ptr<NetService> makeService(const ServiceInstance& instance) override {
        std::lock_guard guard(servicesMutex_);
        // Each call adds a new fake, even for an instance seen before, so indexes follow the order
        // of the calls.
        services.push_back(std::make_shared<FakeNetService>(instance));
        return services.back();
    }
    void log(std::string_view line) override { logged.emplace_back(line); }

    std::size_t serviceCount() {
        std::lock_guard guard(servicesMutex_);
        return services.size();
    }
    std::shared_ptr<FakeNetService> service(std::size_t index) {
        std::lock_guard guard(servicesMutex_);
        // The returned pointer shares ownership, so the service stays usable after the lock is
        // released. An index past the end throws.
        return services.at(index);
    }

    StartCount starts;
    bool canMakePathMonitor = true;
    bool canMakeBrowser = true;
    bool acceptTxt = true;
    std::string browsedType, browsedDomain;
    FakePathMonitor* pathMonitor = nullptr;
    FakeBrowser* browser = nullptr;
    FakePublication* publication = nullptr;
    std::vector<std::shared_ptr<FakeNetService>> services;
    std::vector<std::string> logged;

private:
    RecursiveDispatcher dispatcher_;
    // Guards `services`, so that a test can count and fetch services while another thread makes
    // them.
    std::mutex servicesMutex_;
};

// Gives the raw bytes of a `sockaddr_in`, the form in which a resolved address is delivered. The
// port is in network order: 4242 is 0x1092 and is stored as 10 92.
inline SocketAddressBytes ipv4Address(const char* text, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, text, &address.sin_addr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    return SocketAddressBytes(bytes, bytes + sizeof address);
}

// The scope id stays 0, so a link-local address made here names no interface.
inline SocketAddressBytes ipv6Address(const char* text, std::uint16_t port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &address.sin6_addr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    return SocketAddressBytes(bytes, bytes + sizeof address);
}

} // namespace tandrel::platform::testing
