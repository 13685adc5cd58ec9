/*
 * Runs a request and reply loop between an owner and one reading thread. start sets a request,
 * serve picks it up, receives and stores the outcome, and take hands it out. The mutex guards this
 * exchange, and each read ends by waking both take and the shared signal.
 */
#include "transfer/stream/MessageReadBeside.h"

#include "transfer/stream/DataPhase.h"

#include <utility>

namespace tandrel::transfer {

MessageReadBeside::MessageReadBeside(wire::MessageChannel& channel, std::stop_token stop, runtime::WakeSignal& arrived)
    : channel_(channel), stop_(std::move(stop)), arrived_(arrived),
      thread_([this](std::stop_token ending) { serve(ending); }) {}

MessageReadBeside::~MessageReadBeside() {
    // Wakes a thread that waits for a request; the read itself listens to stop_, not to this.
    thread_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void MessageReadBeside::start() {
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
        ended_ = false;
        message_ = nullptr;
        failure_ = nullptr;
    }
    changed_.notify_all();
}

bool MessageReadBeside::arrived() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::shared_ptr<const wire::Msg> MessageReadBeside::take() {
    std::unique_lock lock(mutex_);
    // ended_ stays set after a take, so a second one without a start between returns null at once.
    changed_.wait(lock, [this] { return ended_; });
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    return std::exchange(message_, nullptr);
}

void MessageReadBeside::serve(const std::stop_token& ending) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Ends only between reads: a read under way is always taken by its caller.
            if (!changed_.wait(lock, ending, [this] { return requested_; })) {
                return;
            }
            requested_ = false;
        }
        // Received without the lock, so that arrived() can answer while the read blocks.
        std::shared_ptr<const wire::Msg> message;
        std::exception_ptr failure;
        try {
            message = receiveTransfer(channel_, stop_);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            message_ = std::move(message);
            failure_ = failure;
            ended_ = true;
        }
        changed_.notify_all();
        arrived_.notify();
    }
}

} // namespace tandrel::transfer
