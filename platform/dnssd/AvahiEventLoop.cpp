/*
 * Runs Avahi's simple poll on its own thread under one mutex. run() holds that mutex while the
 * loop lives, and Avahi calls pollWithoutLock() in place of poll(), which releases it just for the
 * wait. Other threads get their turn then.
 */
#include "platform/dnssd/AvahiEventLoop.h"

#include "runtime/Failure.h"

#include <avahi-common/simple-watch.h>
#include <poll.h>

namespace tandrel::platform {

AvahiEventLoop::AvahiEventLoop() : simplePoll_(avahi_simple_poll_new()) {
    if (simplePoll_ == nullptr) {
        throw runtime::StateError("avahi event loop could not be created");
    }
    avahi_simple_poll_set_func(simplePoll_, &AvahiEventLoop::pollWithoutLock, this);
    thread_ = std::thread([this] { run(); });
}

AvahiEventLoop::~AvahiEventLoop() {
    {
        // The lock is released before join(), as the loop thread must take it again to leave its
        // poll and see the quit.
        std::lock_guard guard(mutex_);
        avahi_simple_poll_quit(simplePoll_);
    }
    thread_.join();
    avahi_simple_poll_free(simplePoll_);
}

const AvahiPoll* AvahiEventLoop::poll() const noexcept {
    return avahi_simple_poll_get(simplePoll_);
}

void AvahiEventLoop::lock() {
    mutex_.lock();
}

void AvahiEventLoop::unlock() {
    mutex_.unlock();
}

int AvahiEventLoop::pollWithoutLock(pollfd* fds, unsigned int count, int timeoutMs, void* self) {
    auto* loop = static_cast<AvahiEventLoop*>(self);
    // One unlock frees the recursive mutex because run() took it exactly once on this thread.
    loop->mutex_.unlock();
    const int result = ::poll(fds, count, timeoutMs);
    loop->mutex_.lock();
    return result;
}

void AvahiEventLoop::run() {
    std::lock_guard guard(mutex_);
    // iterate() gives 0 after one dispatch, 1 once quit was asked for, and -1 on a failed poll;
    // an interrupted poll is retried inside it.
    while (avahi_simple_poll_iterate(simplePoll_, -1) == 0) {
    }
}

} // namespace tandrel::platform
