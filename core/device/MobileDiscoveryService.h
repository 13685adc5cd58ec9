#pragma once

#include "device/DiscoveryDispatcher.h"
#include "device/DiscoveryEvents.h"
#include "device/DiscoveryService.h"
#include "device/MobileDiscoverySession.h"
#include "runtime/StateFlow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::device {

// The discovery state machine: at most one platform session at a time, every change published
// as one DiscoveryState, the device's own advertisement hidden, the session's per-instance
// records merged into devices, and a device's addresses resolved afresh on request.
//
// Every operation holds the dispatcher for its whole body, and the session's events arrive with
// it held, so the fields need no lock of their own; the one place where other discovery work
// runs in between is the session's resolve. Each opened session gets a generation of its own,
// and events of an earlier one are dropped.
class MobileDiscoveryService : public DiscoveryService {
public:
    // Opens a session: with an advertisement it publishes and browses, with none it browses.
    using SessionFactory = std::function<std::shared_ptr<MobileDiscoverySession>(
        const std::optional<DeviceAdvertisement>& advertisement, std::shared_ptr<DiscoveryEvents> events)>;

    MobileDiscoveryService(DiscoveryDispatcher& dispatcher, SessionFactory open);
    ~MobileDiscoveryService() override;

    MobileDiscoveryService(const MobileDiscoveryService&) = delete;
    MobileDiscoveryService& operator=(const MobileDiscoveryService&) = delete;

    DiscoveryStateView state() override;
    std::optional<DiscoveredDevice> resolve(const std::string& serviceId, std::stop_token stop = {}) override;
    void start(const DeviceAdvertisement& advertisement) override;
    void stop() override;
    void update(const DeviceAdvertisement& advertisement) override;

    // Browses only, hiding records that advertise `ownHint`.
    void browse(const std::string& ownHint);
    // Stops, then reports the permission as refused.
    void permissionDenied();

private:
    class Events;

    struct StoredRecord {
        DiscoveryRecord record;
        // Tells a record from an equal one stored later: "the very record" a resolution began with.
        std::uint64_t serial;
    };

    void begin(const std::string& ownHint, const std::optional<DeviceAdvertisement>& advertisement);
    void onStatus(std::int64_t generation, DiscoveryStatus status, const std::optional<std::string>& failure);
    void onFound(std::int64_t generation, const DiscoveryRecord& record);
    void onLost(std::int64_t generation, const std::string& key);

    bool hidden(const DiscoveryRecord& record) const;
    const StoredRecord* stored(const std::string& key) const;
    void removeRecord(const std::string& key);
    void insertRecord(const DiscoveryRecord& record);
    std::vector<DiscoveredDevice> devices() const;

    DiscoveryDispatcher& dispatcher_;
    SessionFactory open_;
    runtime::StateFlow<DiscoveryState> state_{DiscoveryState(DiscoveryStatus::STOPPED)};
    std::shared_ptr<MobileDiscoverySession> session_;
    std::int64_t generation_ = 0;
    std::optional<std::string> ownHint_;
    std::optional<DeviceAdvertisement> published_;
    std::vector<StoredRecord> records_;
    std::uint64_t nextSerial_ = 0;
};

} // namespace tandrel::device
