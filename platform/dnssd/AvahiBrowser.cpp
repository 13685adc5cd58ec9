/*
 * Turns Avahi's per-interface, per-protocol sightings into one before/after result for each
 * service instance. After start(), callbacks from the service browser pass through onService() to
 * added() or removed(), which update instances_ before they report. A new instance also gets a
 * watch on its TXT record, whose changes arrive through onTxt(). Results leave through
 * reportResult(), which first makes sure that readiness has been reported. Handlers may cancel or
 * destroy the browser while they run, so the order of steps and the copies taken around each
 * report matter.
 */
#include "platform/dnssd/AvahiBrowser.h"

#include "platform/dnssd/AvahiNames.h"

#include <avahi-client/lookup.h>
#include <avahi-common/defs.h>
#include <avahi-common/domain.h>
#include <cstring>

namespace tandrel::platform {

AvahiBrowser::AvahiBrowser(std::shared_ptr<AvahiConnection> connection, const AvahiPoll* poll, std::string type,
                           std::string domain)
    : connection_(std::move(connection)), type_(withoutTrailingDots(type)), domain_(withoutTrailingDots(domain)),
      readyTimer_(poll, [this] { reportReady(); }) {}

// reportResult() holds its own reference to the flag, so it can still read it after this object is
// gone.
AvahiBrowser::~AvahiBrowser() {
    *alive_ = false;
    cancel();
}

void AvahiBrowser::start(StateHandler onState, ResultsHandler onResults) {
    if (started_) {
        return;
    }
    started_ = true;
    onState_ = std::move(onState);
    onResults_ = std::move(onResults);
    // The connection keeps a bare pointer, so cancel() must take this object off the list before
    // it dies.
    connection_->addListener(this);
    auto callback = [](AvahiServiceBrowser*, AvahiIfIndex interfaceIndex, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                       AvahiLookupResultFlags, void* self) {
        static_cast<AvahiBrowser*>(self)->onService(interfaceIndex, protocol, event, name, type, domain);
    };
    // A null return is kept as it is; reportReady() later finds it and reports FAILED instead of
    // READY.
    browser_ = avahi_service_browser_new(connection_->client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(),
                                         domain_.c_str(), static_cast<AvahiLookupFlags>(0), callback, this);
    // Ready and failure alike are reported from the loop, never from inside start().
    readyTimer_.startAfter(0);
}

void AvahiBrowser::cancel() {
    if (!started_) {
        return;
    }
    started_ = false;
    onState_ = nullptr;
    onResults_ = nullptr;
    readyTimer_.cancel();
    connection_->removeListener(this);
    // The TXT watches and the service browser carry pointers into this object, so both are freed
    // here and not left to the members' destructors.
    freeInstances();
    if (browser_ != nullptr) {
        avahi_service_browser_free(browser_);
        browser_ = nullptr;
    }
}

void AvahiBrowser::connectionFailed(std::int32_t code) {
    // The connection reports the daemon's own code; only its access-denied errors mean a refusal.
    reportState(BrowserState::FAILED, DnsSdError{DnsSdErrorDomain::DNS, dnsSdErrorCode(code)});
}

void AvahiBrowser::onService(int interfaceIndex, int protocol, int event, const char* name, const char* type,
                             const char* domain) {
    if (!started_) {
        return;
    }
    switch (event) {
    case AVAHI_BROWSER_NEW:
    case AVAHI_BROWSER_REMOVE: {
        // The key is built only for these two events: the others carry a null name, which a
        // std::string cannot be made from.
        Key key{name, type, domain};
        const ServiceLocation location{interfaceIndex, protocol};
        if (event == AVAHI_BROWSER_NEW) {
            added(key, location, name, type, domain);
        } else {
            removed(key, location);
        }
        break;
    }
    case AVAHI_BROWSER_FAILURE:
        reportState(BrowserState::FAILED,
                    DnsSdError{DnsSdErrorDomain::DNS, dnsSdErrorCode(avahi_client_errno(connection_->client()))});
        break;
    default:
        // The end of the cached or of the first answers changes nothing for a continuous browse.
        break;
    }
}

void AvahiBrowser::added(const Key& key, const ServiceLocation& location, const char* name, const char* type,
                         const char* domain) {
    auto found = instances_.find(key);
    if (found == instances_.end()) {
        auto instance = std::make_unique<Instance>();
        instance->browser = this;
        instance->instance = ServiceInstance{name, type, withTrailingDot(domain), {location}};
        // The pointer is moved into the map on the next line, but the Instance stays at the same
        // heap address, which Avahi keeps as the watch's user data.
        auto& stored = *instance;
        instances_.emplace(key, std::move(instance));
        // The watch is set up before the report, because the handler may cancel and free the
        // instance.
        watchTxt(stored);
        reportResult(std::nullopt, stored.instance);
        return;
    }
    auto& locations = found->second->instance.locations;
    if (std::find(locations.begin(), locations.end(), location) != locations.end()) {
        return;
    }
    // Copied before the change so the handler can compare: with A known and B new, before holds
    // {A} and after holds {A, B}.
    auto before = found->second->instance;
    locations.push_back(location);
    reportResult(std::move(before), found->second->instance);
}

// With locations {A, B}, losing A reports {A, B} to {B}; losing B then reports {B} to none and
// drops the instance.
void AvahiBrowser::removed(const Key& key, const ServiceLocation& location) {
    auto found = instances_.find(key);
    if (found == instances_.end()) {
        return;
    }
    auto& locations = found->second->instance.locations;
    auto before = found->second->instance;
    std::erase(locations, location);
    // Nothing was erased, so this location was never recorded and there is no change to report.
    if (locations.size() == before.locations.size()) {
        return;
    }
    if (!locations.empty()) {
        reportResult(std::move(before), found->second->instance);
        return;
    }
    // The watch points at the Instance, so it has to go before the map entry does.
    if (found->second->txtWatch != nullptr) {
        avahi_record_browser_free(found->second->txtWatch);
    }
    instances_.erase(found);
    reportResult(std::move(before), std::nullopt);
}

void AvahiBrowser::watchTxt(Instance& instance) {
    // The service browser reports names only; a TXT record changed in place reaches a browser
    // only through a watch on the record itself.
    char fullName[AVAHI_DOMAIN_NAME_MAX];
    if (avahi_service_name_join(fullName, sizeof fullName, instance.instance.name.c_str(),
                                instance.instance.type.c_str(), instance.instance.domain.c_str()) != 0) {
        // The instance is still reported, only without a watch; txtWatch stays null, which the
        // freeing code checks for.
        return;
    }
    auto callback = [](AvahiRecordBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char*,
                       std::uint16_t, std::uint16_t, const void* data, std::size_t size, AvahiLookupResultFlags,
                       void* self) {
        auto* watched = static_cast<Instance*>(self);
        watched->browser->onTxt(*watched, event, data, size);
    };
    instance.txtWatch = avahi_record_browser_new(connection_->client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, fullName,
                                                 AVAHI_DNS_CLASS_IN, AVAHI_DNS_TYPE_TXT,
                                                 static_cast<AvahiLookupFlags>(0), callback, &instance);
}

void AvahiBrowser::onTxt(Instance& instance, int event, const void* data, std::size_t size) {
    if (!started_ || event != AVAHI_BROWSER_NEW) {
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> txt(bytes, bytes + size);
    // The first record is only stored, since added() has already announced the instance. Records
    // X, X, Y in turn give one report, at Y.
    const bool changed = instance.txt.has_value() && *instance.txt != txt;
    instance.txt = std::move(txt);
    if (changed) {
        // Both sides are equal here: the TXT bytes are kept outside ServiceInstance, so the call
        // itself is the signal.
        reportResult(instance.instance, instance.instance);
    }
}

void AvahiBrowser::reportReady() {
    if (readyReported_ || !started_) {
        return;
    }
    // Set before the handler runs, so neither the timer nor a first result can report readiness
    // twice.
    readyReported_ = true;
    if (browser_ == nullptr) {
        reportState(BrowserState::FAILED,
                    DnsSdError{DnsSdErrorDomain::DNS, dnsSdErrorCode(avahi_client_errno(connection_->client()))});
        return;
    }
    reportState(BrowserState::READY, std::nullopt);
}

void AvahiBrowser::reportState(BrowserState state, std::optional<DnsSdError> error) {
    if (onState_) {
        // A handler that calls cancel() clears onState_; the copy keeps the running function alive
        // until it returns.
        auto handler = onState_;
        handler(state, error);
    }
}

void AvahiBrowser::reportResult(std::optional<ServiceInstance> before, std::optional<ServiceInstance> after) {
    const auto alive = alive_;
    if (!readyReported_) {
        reportReady();
        // The flag is tested first because started_ cannot be read once the ready handler has
        // destroyed the browser.
        if (!*alive || !started_) {
            return;
        }
    }
    if (onResults_) {
        auto handler = onResults_;
        handler(std::move(before), std::move(after));
    }
}

void AvahiBrowser::freeInstances() {
    for (auto& [key, instance] : instances_) {
        if (instance->txtWatch != nullptr) {
            avahi_record_browser_free(instance->txtWatch);
        }
    }
    instances_.clear();
}

} // namespace tandrel::platform
