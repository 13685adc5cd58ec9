/*
 * Publishes this device over DNS-SD when given an advertisement, browses for others and turns
 * resolved services into discovery records. Browse results fill sources_, one service per key;
 * resolveService notes each resolution in pending_ until an answer, a newer resolution or close
 * takes it out. Records go to the events, and also to the waiter when resolve asked for one.
 * Sessions come from open, because the callbacks hold the session weakly and so need a shared
 * owner. resolve expects its caller to hold the dispatcher, which it releases only while waiting.
 */
#include "platform/device/IosDiscoverySession.h"

#include "device/DiscoveryTxt.h"
#include "platform/dnssd/NumericHost.h"
#include "runtime/Deadline.h"
#include "runtime/Failure.h"

#include <algorithm>

namespace tandrel::device {
namespace {

constexpr std::string_view kNullValue = "Required value was null.";

std::string withoutTrailingDots(std::string text) {
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// Lets go of the dispatcher for the life of the object: the wait of a requested resolution.
class Unlocked {
public:
    // The dispatcher must be locked when this is made; the destructor locks it again, also when
    // the wait throws.
    explicit Unlocked(DiscoveryDispatcher& dispatcher) : dispatcher_(dispatcher) { dispatcher_.unlock(); }
    ~Unlocked() { dispatcher_.lock(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    DiscoveryDispatcher& dispatcher_;
};

// Runs a clean-up on every way out of a scope.
template <class F> class Finally {
public:
    // The clean-up runs in a destructor, so it must not throw: an exception leaving it would end
    // the program.
    explicit Finally(F cleanUp) : cleanUp_(std::move(cleanUp)) {}
    ~Finally() { cleanUp_(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    F cleanUp_;
};

} // namespace

// Gives none when there is no TXT record or DiscoveryTxt does not accept its entries. An address
// that numericHost cannot convert is left out; if that happens to all of them, the record still
// comes back, without endpoints.
std::optional<DiscoveryRecord> discoveryRecord(const std::string& key, const platform::ResolvedService& resolved) {
    if (!resolved.txt) {
        return std::nullopt;
    }
    TxtRecord entries;
    for (const auto& [name, value] : *resolved.txt) {
        entries.push_back(TxtEntry{name, value});
    }
    auto advertisement = DiscoveryTxt::decode(entries, resolved.port);
    if (!advertisement) {
        return std::nullopt;
    }
    EndpointList endpoints;
    for (const auto& address : resolved.addresses) {
        if (auto host = platform::numericHost(address)) {
            addEndpoint(endpoints, DeviceEndpoint(std::move(*host), resolved.port));
        }
    }
    return DiscoveryRecord(key, std::move(*advertisement), endpoints);
}

std::shared_ptr<IosDiscoverySession> IosDiscoverySession::open(std::shared_ptr<platform::DnsSdPlatform> platform,
                                                               runtime::Clock& clock,
                                                               const std::optional<DeviceAdvertisement>& advertisement,
                                                               std::shared_ptr<DiscoveryEvents> events) {
    std::shared_ptr<IosDiscoverySession> session(
        new IosDiscoverySession(std::move(platform), clock, std::move(events)));
    // start uses weak_from_this, which works only once a shared_ptr owns the session, so the
    // constructor cannot call it.
    session->start(advertisement);
    return session;
}

IosDiscoverySession::IosDiscoverySession(std::shared_ptr<platform::DnsSdPlatform> platform, runtime::Clock& clock,
                                         std::shared_ptr<DiscoveryEvents> events)
    : platform_(std::move(platform)), clock_(clock), events_(std::move(events)) {}

IosDiscoverySession::~IosDiscoverySession() {
    close();
}

void IosDiscoverySession::start(const std::optional<DeviceAdvertisement>& advertisement) {
    // Everything is made before anything starts: a failure leaves nothing running.
    auto pathMonitor = platform_->makePathMonitor();
    if (pathMonitor == nullptr) {
        throw runtime::StateError(std::string(kNullValue));
    }
    auto browser = platform_->makeBrowser(kBrowsedType, kDomain);
    if (browser == nullptr) {
        throw runtime::StateError(std::string(kNullValue));
    }
    std::unique_ptr<platform::ServicePublication> publisher;
    if (advertisement) {
        publisher = platform_->makePublication(
            kDomain, kPublishedType, DiscoveryTxt::instanceName(advertisement->identityHint()), advertisement->port());
        if (publisher == nullptr) {
            throw runtime::StateError(std::string(kNullValue));
        }
        platform::TxtRecord txt;
        for (auto& entry : DiscoveryTxt::encode(*advertisement)) {
            txt.emplace_back(std::move(entry.key), std::move(entry.value));
        }
        if (!publisher->setTxtRecord(txt)) {
            throw runtime::StateError("Bonjour TXT publication failed");
        }
    }
    // Set only after every check above has passed: when one of them throws, close finds null
    // pointers and has nothing to cancel.
    pathMonitor_ = std::move(pathMonitor);
    browser_ = std::move(browser);
    publisher_ = std::move(publisher);

    // Callbacks hold the session for their own duration: one may end up closing and releasing it.
    const std::weak_ptr<IosDiscoverySession> weak = weak_from_this();
    pathMonitor_->start([weak](platform::PathStatus status) {
        if (auto self = weak.lock()) {
            self->onPath(status);
        }
    });
    if (publisher_ != nullptr) {
        publisher_->publish([weak](std::int32_t code) {
            if (auto self = weak.lock()) {
                self->reportError(code);
            }
        });
    }
    browser_->start(
        [weak](platform::BrowserState state, std::optional<platform::DnsSdError> error) {
            if (auto self = weak.lock()) {
                self->onBrowserState(state, error);
            }
        },
        [weak](std::optional<platform::ServiceInstance> before, std::optional<platform::ServiceInstance> after) {
            if (auto self = weak.lock()) {
                self->onBrowseResult(before, after);
            }
        });
}

void IosDiscoverySession::close() {
    if (closed_) {
        return;
    }
    // Set before anything is cancelled, so a callback or a second close arriving meanwhile returns
    // at its first check.
    closed_ = true;
    if (pathMonitor_ != nullptr) {
        pathMonitor_->cancel();
    }
    if (browser_ != nullptr) {
        browser_->cancel();
    }
    if (publisher_ != nullptr) {
        publisher_->stop();
    }
    // Taking the map out first keeps the loop valid if stop or complete leads back into the
    // session. Completing each waiter with no record lets a resolve in progress return early.
    auto pending = std::exchange(pending_, {});
    for (auto& [service, resolution] : pending) {
        service->stop();
        if (resolution.result) {
            resolution.result->complete(std::nullopt);
        }
    }
    sources_.clear();
}

void IosDiscoverySession::onPath(platform::PathStatus status) {
    if (closed_) {
        return;
    }
    networkAvailable_ = status == platform::PathStatus::SATISFIED;
    // While permission is denied, a path change sends no status, so the denial stays the last
    // word.
    if (!permissionDenied_) {
        reportReady();
    }
    // closed_ is checked again because the status event just sent may have led to close.
    if (closed_ || !networkAvailable_ || !ready_ || permissionDenied_) {
        return;
    }
    // A copy, so the loop stays valid if a resolution leads to a change of sources_.
    const auto snapshot = sources_;
    for (const auto& [key, service] : snapshot) {
        resolveService(key, service, nullptr);
    }
}

void IosDiscoverySession::onBrowserState(platform::BrowserState state, std::optional<platform::DnsSdError> error) {
    if (closed_) {
        return;
    }
    const std::int32_t code = error ? error->code : 0;
    // The code counts as a denial only in the DNS domain, since error numbers have meaning only
    // within their domain.
    const bool denied =
        error && error->domain == platform::DnsSdErrorDomain::DNS && error->code == platform::kDnsSdPolicyDenied;
    switch (state) {
    case platform::BrowserState::READY:
        ready_ = true;
        // A denial lasts until the browser is ready; a later WAITING or FAILED without it leaves
        // the flag set.
        permissionDenied_ = false;
        reportReady();
        break;
    case platform::BrowserState::WAITING:
    case platform::BrowserState::FAILED:
        ready_ = false;
        if (denied) {
            permissionDenied_ = true;
            events_->status(DiscoveryStatus::PERMISSION_DENIED);
        } else if (state == platform::BrowserState::WAITING) {
            events_->status(DiscoveryStatus::NETWORK_UNAVAILABLE);
        } else {
            events_->status(DiscoveryStatus::FAILED, "Bonjour error: " + std::to_string(code));
        }
        break;
    case platform::BrowserState::INVALID:
    case platform::BrowserState::CANCELLED:
        break;
    }
}

// Keeps sources_ in step with the browser: before alone is a removal, after makes or replaces an
// entry and starts resolving it, and neither is ignored.
void IosDiscoverySession::onBrowseResult(const std::optional<platform::ServiceInstance>& before,
                                         const std::optional<platform::ServiceInstance>& after) {
    // Name "Phone" in domain "local." gives the key "Phone@local.". Dots are stripped from the end
    // of the type, so a final dot does not prevent a match.
    auto keyOf = [](const platform::ServiceInstance& instance) -> std::optional<std::string> {
        if (withoutTrailingDots(instance.type) != kBrowsedType) {
            return std::nullopt;
        }
        return instance.name + "@" + instance.domain;
    };
    if (closed_) {
        return;
    }
    if (before && !after) {
        if (auto key = keyOf(*before)) {
            // A resolution still running for this key is not stopped here; with its source gone,
            // stale turns its answer away.
            std::erase_if(sources_, [&](const auto& entry) { return entry.first == *key; });
            events_->lost(*key);
        }
        return;
    }
    if (!after) {
        return;
    }
    const auto key = keyOf(*after);
    if (!key) {
        return;
    }
    auto service = platform_->makeService(*after);
    auto stored =
        std::find_if(sources_.begin(), sources_.end(), [&](const auto& entry) { return entry.first == *key; });
    if (stored == sources_.end()) {
        sources_.emplace_back(*key, service);
    } else {
        // Answers begun for the old service become stale, as its key now has another source.
        stored->second = service;
    }
    resolveService(*key, service, nullptr);
}

// SEARCHING needs both the network and a ready browser; with only the network there, nothing is
// sent.
void IosDiscoverySession::reportReady() {
    if (!networkAvailable_) {
        events_->status(DiscoveryStatus::NETWORK_UNAVAILABLE);
    } else if (ready_) {
        events_->status(DiscoveryStatus::SEARCHING);
    }
}

// Serves publication errors and denied resolutions; permissionDenied_ is left alone, as it follows
// the browser's state.
void IosDiscoverySession::reportError(std::int32_t code) {
    if (closed_) {
        return;
    }
    if (code == platform::kDnsSdPolicyDenied) {
        events_->status(DiscoveryStatus::PERMISSION_DENIED);
    } else {
        events_->status(DiscoveryStatus::FAILED, "Bonjour error: " + std::to_string(code));
    }
}

std::optional<DiscoveryRecord> IosDiscoverySession::resolve(const std::string& key, std::stop_token stop) {
    const auto stored = source(key);
    if (stored == nullptr) {
        return std::nullopt;
    }
    // A requested resolution always has an object of its own, never the one background
    // resolutions use.
    const Service fresh = platform_->makeService(stored->instance());
    const auto waiter = std::make_shared<runtime::OneShot<std::optional<DiscoveryRecord>>>();
    // Keeps the session alive through the wait, when others may release it.
    const auto self = shared_from_this();
    // Made before the Unlocked scope, so it runs once the dispatcher is locked again and pending_
    // may be touched. It matters when the wait ends unanswered; after an answer, finish has
    // already taken the entry out.
    const Finally endResolution([&] {
        if (auto entry = pending_.find(fresh); entry != pending_.end()) {
            pending_.erase(entry);
            fresh->stop();
        }
    });
    resolveService(key, fresh, waiter);
    std::optional<std::optional<DiscoveryRecord>> answer;
    {
        const Unlocked waiting(platform_->dispatcher());
        answer = waiter->wait(std::move(stop), runtime::Deadline::after(clock_, kRequestedWaitMs));
    }
    // The outer optional is empty when the wait ended without an answer, the inner one when the
    // resolution gave no record; the caller gets none for both.
    return answer ? *answer : std::nullopt;
}

// A null result marks a background resolution, a waiter a requested one. In a closed session the
// waiter is completed at once, so nobody waits for an answer that cannot come.
void IosDiscoverySession::resolveService(const std::string& key, const Service& service, const Waiter& result) {
    if (closed_) {
        if (result) {
            result->complete(std::nullopt);
        }
        return;
    }
    // The key's source at the start, which stale later compares with the current one; for a
    // requested resolution it is not the object being resolved.
    const Service origin = source(key);
    // At most one background resolution per instance, the newest; a requested one runs beside it.
    std::vector<Service> superseded;
    // Matches are collected first, because erasing the current entry inside this loop would
    // invalidate its iterator.
    for (const auto& [object, resolution] : pending_) {
        if (result == nullptr && resolution.key == key && resolution.result == nullptr) {
            superseded.push_back(object);
        }
    }
    for (const auto& object : superseded) {
        pending_.erase(object);
        object->stop();
    }
    // A path change resolves the same service object again, so the object alone does not tell two
    // runs apart. If the first run had number 4 and the next has 5, an answer carrying 4 no longer
    // matches the entry.
    const auto delegate = ++nextDelegate_;
    // Entered before resolve is called, so that an answer arriving at once finds its entry.
    pending_.insert_or_assign(service, Resolution{key, result, delegate});
    const std::weak_ptr<IosDiscoverySession> weak = weak_from_this();
    // Weak, because a service that stores these callbacks would otherwise own itself.
    const std::weak_ptr<platform::NetService> sender = service;
    service->resolve(
        kPlatformResolveTimeoutMs,
        [weak, sender, key, origin, delegate](const platform::ResolvedService& resolved) {
            auto self = weak.lock();
            auto object = sender.lock();
            if (self && object) {
                self->onResolved(object, key, origin, delegate, resolved);
            }
        },
        [weak, sender, key, origin, delegate](std::int32_t code) {
            auto self = weak.lock();
            auto object = sender.lock();
            if (self && object) {
                self->onNotResolved(object, key, origin, delegate, code);
            }
        });
}

// An answer counts only while the session is open, the key still has the source it began with, and
// pending_ still holds this very run.
bool IosDiscoverySession::stale(const Service& sender, const std::string& key, const Service& origin,
                                std::uint64_t delegate) const {
    if (closed_ || source(key) != origin) {
        return true;
    }
    const auto entry = pending_.find(sender);
    return entry == pending_.end() || entry->second.delegate != delegate;
}

// A stale answer sends no event, and a waiter still pending gets no record instead of waiting out
// its time.
void IosDiscoverySession::onResolved(const Service& sender, const std::string& key, const Service& origin,
                                     std::uint64_t delegate, const platform::ResolvedService& resolved) {
    if (stale(sender, key, origin, delegate)) {
        finish(sender, std::nullopt);
        return;
    }
    const auto record = discoveryRecord(key, resolved);
    // The waiter has its answer before any event is sent.
    finish(sender, record);
    if (record) {
        events_->found(*record);
    } else {
        // The service answered without a usable record. Its key stays in sources_, so a later path
        // change can resolve it again.
        events_->lost(key);
    }
}

// A denial is sent as a status, while other codes are only logged: a failed resolution does not
// report an earlier found device as lost.
void IosDiscoverySession::onNotResolved(const Service& sender, const std::string& key, const Service& origin,
                                        std::uint64_t delegate, std::int32_t code) {
    if (stale(sender, key, origin, delegate)) {
        finish(sender, std::nullopt);
        return;
    }
    if (code == platform::kDnsSdPolicyDenied) {
        reportError(code);
    } else {
        platform_->log("Tandrel Bonjour resolution failed: " + std::to_string(code));
    }
    finish(sender, std::nullopt);
}

void IosDiscoverySession::finish(const Service& service, const std::optional<DiscoveryRecord>& record) {
    // Taking the entry out before completing it keeps a waiter from being completed twice; without
    // an entry, only the stop below remains.
    if (auto entry = pending_.extract(service)) {
        if (entry.mapped().result) {
            entry.mapped().result->complete(record);
        }
    }
    service->stop();
}

IosDiscoverySession::Service IosDiscoverySession::source(const std::string& key) const {
    const auto stored =
        std::find_if(sources_.begin(), sources_.end(), [&](const auto& entry) { return entry.first == key; });
    return stored == sources_.end() ? nullptr : stored->second;
}

} // namespace tandrel::device
