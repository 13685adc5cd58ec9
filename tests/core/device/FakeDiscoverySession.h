#pragma once

#include "device/DiscoveryDispatcher.h"
#include "device/MobileDiscoveryService.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A discovery service over fake sessions: the test plays the platform, sends events through the
// sink of each opened session and scripts what a resolution gives.
namespace tandrel::device::testing {

class LocalDispatcher final : public DiscoveryDispatcher {
public:
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

class FakeSession final : public MobileDiscoverySession {
public:
    FakeSession(std::optional<DeviceAdvertisement> advertisement, std::shared_ptr<DiscoveryEvents> events)
        : advertisement(std::move(advertisement)), events(std::move(events)) {}

    void close() override {
        ++closes;
        if (closeFailure) {
            std::rethrow_exception(closeFailure);
        }
    }

    std::optional<DiscoveryRecord> resolve(const std::string& key, std::stop_token) override {
        resolved.push_back(key);
        // Runs what the platform would do while the caller waits (events, a stop...).
        if (onResolve) {
            return onResolve(key);
        }
        return std::nullopt;
    }

    std::optional<DeviceAdvertisement> advertisement;
    std::shared_ptr<DiscoveryEvents> events;
    std::function<std::optional<DiscoveryRecord>(const std::string&)> onResolve;
    std::exception_ptr closeFailure;
    std::vector<std::string> resolved;
    int closes = 0;
};

} // namespace tandrel::device::testing
