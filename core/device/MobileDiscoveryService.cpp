/*
 * Runs one discovery session at a time and turns its events into published states. A start, browse
 * or changed update goes through begin, which stops the old session, moves to a new generation and
 * opens another with a sink bound to that generation. Events change the stored records, from which
 * devices() computes the list anew for publication. A resolution replaces records in the same
 * store, but must check after each wait that the session and the record are still the ones it
 * began with.
 */
#include "device/MobileDiscoveryService.h"

#include "device/DiscoveryTxt.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <algorithm>
#include <mutex>

namespace tandrel::device {
namespace {

constexpr std::string_view kServiceIdPrefix = "mdns:";

std::string serviceIdOf(const DeviceAdvertisement& advertisement) {
    return std::string(kServiceIdPrefix) + advertisement.identityHint();
}

// Plain text order by UTF-16 code units, as the device list is sorted: no locale, upper-case
// ASCII before lower-case. It differs from code point order only where a character beyond the
// BMP meets one from U+E000 to U+FFFF.
bool lessInUtf16(const std::string& left, const std::string& right) {
    // Gives the first UTF-16 unit of a character. U+1F600 gives 0xD800 + (0xF600 >> 10) = 0xD83D,
    // which sorts before U+FF01 although its code point is higher.
    auto units = [](char32_t c) -> char32_t { return c >= 0x10000 ? 0xD800 + ((c - 0x10000) >> 10) : c; };
    const auto a = runtime::decodeUtf8(left);
    const auto b = runtime::decodeUtf8(right);
    const auto length = std::min(a.size(), b.size());
    for (std::size_t index = 0; index < length; ++index) {
        if (a[index] == b[index]) {
            continue;
        }
        const auto unitA = units(a[index]);
        const auto unitB = units(b[index]);
        if (unitA != unitB) {
            return unitA < unitB;
        }
        // Two characters beyond the BMP with one lead surrogate: their trail surrogates, and so
        // their code points, decide.
        return a[index] < b[index];
    }
    // With no difference in the common part, the shorter text comes first.
    return a.size() < b.size();
}

} // namespace

// The sink handed to one session: it drops every event once its generation is over.
class MobileDiscoveryService::Events final : public DiscoveryEvents {
public:
    Events(MobileDiscoveryService& service, std::int64_t generation) : service_(service), generation_(generation) {}

    void found(const DiscoveryRecord& record) override {
        // The session normally holds the dispatcher already; taking it again on the same thread is
        // allowed.
        std::lock_guard guard(service_.dispatcher_);
        service_.onFound(generation_, record);
    }
    void lost(const std::string& key) override {
        std::lock_guard guard(service_.dispatcher_);
        service_.onLost(generation_, key);
    }
    void status(DiscoveryStatus status, const std::optional<std::string>& failure) override {
        std::lock_guard guard(service_.dispatcher_);
        service_.onStatus(generation_, status, failure);
    }

private:
    MobileDiscoveryService& service_;
    const std::int64_t generation_;
};

MobileDiscoveryService::MobileDiscoveryService(DiscoveryDispatcher& dispatcher, SessionFactory open)
    : dispatcher_(dispatcher), open_(std::move(open)) {}

MobileDiscoveryService::~MobileDiscoveryService() {
    std::lock_guard guard(dispatcher_);
    // Raised before the close, so events that closing sets off are dropped.
    ++generation_;
    if (auto session = std::exchange(session_, nullptr)) {
        try {
            session->close();
        } catch (const std::exception&) {
            // Nothing is left to report a failed close to.
        }
    }
}

// The view refers to the service's own flow and must not outlive the service.
DiscoveryStateView MobileDiscoveryService::state() {
    return DiscoveryStateView(state_);
}

void MobileDiscoveryService::browse(const std::string& ownHint) {
    std::lock_guard guard(dispatcher_);
    begin(ownHint, std::nullopt);
}

void MobileDiscoveryService::start(const DeviceAdvertisement& advertisement) {
    std::lock_guard guard(dispatcher_);
    begin(advertisement.identityHint(), advertisement);
}

void MobileDiscoveryService::update(const DeviceAdvertisement& advertisement) {
    std::lock_guard guard(dispatcher_);
    // A session opened by browse under the same hint also passes, and then starts to publish.
    // Otherwise a changed advertisement means a full restart: begin closes the session and the
    // device list starts empty.
    if (session_ == nullptr || ownHint_ != advertisement.identityHint()) {
        throw runtime::StateError("discovery is not running for this identity");
    }
    begin(advertisement.identityHint(), advertisement);
}

void MobileDiscoveryService::stop() {
    std::lock_guard guard(dispatcher_);
    ++generation_;
    // Emptying session_ before the close means that a nested call to stop finds no session to
    // close twice.
    auto session = std::exchange(session_, nullptr);
    ownHint_.reset();
    published_.reset();
    records_.clear();
    std::exception_ptr closeFailure;
    if (session != nullptr) {
        try {
            session->close();
        } catch (const std::exception&) {
            // Kept until STOPPED is published, so a failing close still leaves observers with the
            // right state; the caller gets the exception afterwards.
            closeFailure = std::current_exception();
        }
    }
    state_.set(DiscoveryState(DiscoveryStatus::STOPPED));
    if (closeFailure) {
        std::rethrow_exception(closeFailure);
    }
}

void MobileDiscoveryService::permissionDenied() {
    std::lock_guard guard(dispatcher_);
    stop();
    state_.set(DiscoveryState(DiscoveryStatus::PERMISSION_DENIED));
}

void MobileDiscoveryService::begin(const std::string& ownHint,
                                   const std::optional<DeviceAdvertisement>& advertisement) {
    // Both checks come before anything changes: a refusal leaves the running session as it was.
    DiscoveryTxt::instanceName(ownHint);
    // Called just for its checks; the encoded record is dropped.
    if (advertisement) {
        DiscoveryTxt::encode(*advertisement);
    }
    // Repeating the current request while SEARCHING changes nothing. In another status, such as
    // FAILED, the same request opens a new session.
    if (session_ != nullptr && ownHint_ == ownHint && published_ == advertisement &&
        state_.value().status() == DiscoveryStatus::SEARCHING) {
        return;
    }
    // Must precede the creation of the sink: stop raises the generation, say from 4 to 5, and the
    // sink has to carry 5 for its events to count. If the close fails, the exception leaves here
    // and no session is opened.
    stop();
    ownHint_ = ownHint;
    published_ = advertisement;
    state_.set(DiscoveryState(DiscoveryStatus::STARTING));
    auto events = std::make_shared<Events>(*this, generation_);
    try {
        // Events may arrive before this call returns, while session_ is still null; they count,
        // because the generation already matches.
        session_ = open_(published_, events);
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (const std::exception& failure) {
        const std::string message = failure.what();
        // DiscoveryState refuses an empty failure text, hence the substitute. Reporting through
        // the sink applies the generation check, so a start that has been overtaken does not
        // overwrite a newer state.
        events->status(DiscoveryStatus::FAILED, message.empty() ? "discovery start failed" : message);
    }
}

void MobileDiscoveryService::onStatus(std::int64_t generation, DiscoveryStatus status,
                                      const std::optional<std::string>& failure) {
    if (generation != generation_) {
        return;
    }
    // Clearing the records first makes devices() empty, which keeps the list out of states other
    // than SEARCHING. A later return to SEARCHING begins with no devices.
    if (status != DiscoveryStatus::SEARCHING) {
        records_.clear();
    }
    state_.set(DiscoveryState(status, devices(), failure));
}

void MobileDiscoveryService::onFound(std::int64_t generation, const DiscoveryRecord& record) {
    if (generation != generation_ || state_.value().status() != DiscoveryStatus::SEARCHING) {
        return;
    }
    // The old record goes even if the new one is hidden, so an instance that now has no endpoints
    // disappears. A visible one moves to the end and counts as the newest.
    removeRecord(record.key());
    if (!hidden(record)) {
        insertRecord(record);
    }
    state_.set(DiscoveryState(DiscoveryStatus::SEARCHING, devices()));
}

void MobileDiscoveryService::onLost(std::int64_t generation, const std::string& key) {
    if (generation != generation_) {
        return;
    }
    removeRecord(key);
    // Keeps the current status and failure, since a loss is accepted in any status.
    state_.set(state_.value().withDevices(devices()));
}

std::optional<DiscoveredDevice> MobileDiscoveryService::resolve(const std::string& serviceId, std::stop_token stop) {
    std::lock_guard guard(dispatcher_);
    if (session_ == nullptr) {
        return std::nullopt;
    }
    const auto generation = generation_;
    // This copy keeps the session alive if stop() resets session_ during the wait.
    const auto session = session_;
    // Keys are copied because records_ can change during each wait, which would invalidate
    // pointers and iterators into it.
    std::vector<std::string> keys;
    for (const auto& stored : records_) {
        if (serviceIdOf(stored.record.advertisement()) == serviceId) {
            keys.push_back(stored.record.key());
        }
    }
    for (const auto& key : keys) {
        const auto* before = stored(key);
        if (before == nullptr) {
            continue;
        }
        // Copied out now, as the pointer may dangle after the wait.
        const auto serial = before->serial;
        // The session lets go of the dispatcher while it waits: events and other operations run.
        auto fresh = session->resolve(key, stop);
        // Discovery was stopped or restarted meanwhile, so the answer belongs to a closed session.
        if (generation != generation_) {
            return std::nullopt;
        }
        const auto* now = stored(key);
        // An event replaced or removed the record during the wait, and the event wins. If serial 7
        // was being resolved and the key now holds serial 9, the answer is discarded.
        if (now == nullptr || now->serial != serial) {
            continue;
        }
        // No answer, or a hidden one, leaves the record removed.
        removeRecord(key);
        if (fresh && !hidden(*fresh)) {
            insertRecord(*fresh);
        }
    }
    // The status can change without a new generation, so it is checked separately.
    if (state_.value().status() != DiscoveryStatus::SEARCHING) {
        return std::nullopt;
    }
    const auto listed = devices();
    state_.set(state_.value().withDevices(listed));
    for (const auto& device : listed) {
        if (device.serviceId() == serviceId) {
            return device;
        }
    }
    return std::nullopt;
}

// A record without endpoints offers nothing to connect to and is treated like the device's own.
bool MobileDiscoveryService::hidden(const DiscoveryRecord& record) const {
    return record.advertisement().identityHint() == ownHint_ || record.endpoints().empty();
}

// The pointer is valid just until records_ next changes.
const MobileDiscoveryService::StoredRecord* MobileDiscoveryService::stored(const std::string& key) const {
    auto found = std::find_if(records_.begin(), records_.end(), [&](const auto& s) { return s.record.key() == key; });
    return found == records_.end() ? nullptr : &*found;
}

void MobileDiscoveryService::removeRecord(const std::string& key) {
    std::erase_if(records_, [&](const auto& s) { return s.record.key() == key; });
}

void MobileDiscoveryService::insertRecord(const DiscoveryRecord& record) {
    // The counter is not reset by stop, so serials stay distinct across sessions.
    records_.push_back(StoredRecord{record, nextSerial_++});
}

std::vector<DiscoveredDevice> MobileDiscoveryService::devices() const {
    // Groups by identity hint, in the order of each group's oldest record.
    std::vector<std::vector<const DiscoveryRecord*>> groups;
    for (const auto& stored : records_) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
            return g.front()->advertisement().identityHint() == stored.record.advertisement().identityHint();
        });
        if (group == groups.end()) {
            groups.push_back({&stored.record});
        } else {
            group->push_back(&stored.record);
        }
    }
    std::vector<DiscoveredDevice> listed;
    for (const auto& group : groups) {
        // The newest record speaks for the group, as insertRecord appends at the end.
        const auto& advertisement = group.back()->advertisement();
        EndpointList endpoints;
        for (const auto* record : group) {
            // Endpoints of records with another port are left out. If the older record says 5000
            // and the newest 6000, just the endpoints of the latter are listed.
            if (record->advertisement().port() != advertisement.port()) {
                continue;
            }
            for (const auto& endpoint : record->endpoints()) {
                addEndpoint(endpoints, endpoint);
            }
        }
        listed.emplace_back(serviceIdOf(advertisement), advertisement, endpoints);
    }
    // Equal names fall back to the service id, which differs between groups, so the order is fully
    // determined.
    std::sort(listed.begin(), listed.end(), [](const DiscoveredDevice& a, const DiscoveredDevice& b) {
        if (a.advertisement().name() != b.advertisement().name()) {
            return lessInUtf16(a.advertisement().name(), b.advertisement().name());
        }
        return lessInUtf16(a.serviceId(), b.serviceId());
    });
    return listed;
}

} // namespace tandrel::device
