/*
 * Wraps one Avahi timeout, created at the first start and reused by later ones. Firing leaves
 * timeout_ set, so a restart only moves its time; cancel() frees it.
 */
#include "platform/dnssd/AvahiTimer.h"

#include "runtime/Failure.h"

#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

namespace tandrel::platform {

AvahiTimer::AvahiTimer(const AvahiPoll* poll, std::function<void()> onFire) : poll_(poll), onFire_(std::move(onFire)) {}

AvahiTimer::~AvahiTimer() {
    cancel();
}

void AvahiTimer::startAfter(std::int64_t ms) {
    timeval when{};
    // Turns the delay into an absolute time: 1500 ms gives now plus 1 s and 500000 µs.
    avahi_elapse_time(&when, static_cast<unsigned>(ms), 0);
    if (timeout_ != nullptr) {
        poll_->timeout_update(timeout_, &when);
        return;
    }
    auto callback = [](AvahiTimeout*, void* self) {
        auto* timer = static_cast<AvahiTimer*>(self);
        // The callback may destroy the timer's owner, and with it the timer: touch nothing after.
        auto fire = timer->onFire_;
        fire();
    };
    timeout_ = poll_->timeout_new(poll_, &when, callback, this);
    if (timeout_ == nullptr) {
        throw runtime::StateError("avahi timer could not be created");
    }
}

void AvahiTimer::cancel() {
    if (timeout_ != nullptr) {
        poll_->timeout_free(timeout_);
        // Cleared so that a second cancel(), such as the destructor's, does nothing and the next
        // start makes a new timeout.
        timeout_ = nullptr;
    }
}

} // namespace tandrel::platform
