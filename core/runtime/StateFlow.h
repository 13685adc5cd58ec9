#pragma once

#include "runtime/CancelledError.h"
#include "runtime/Deadline.h"
#include "runtime/Subscription.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

// The latest value of some state, readable and writable from any thread. Setting a value equal
// to the current one (operator==) changes nothing and notifies no one.
//
//     StateFlow<Status> status_{Status::IDLE};
//     status_.set(Status::RUNNING);
//     status_.update([](const Screen& s) { auto next = s; next.error.reset(); return next; });
//     Subscription watch = status_.subscribe([this](const Status& s) { render(s); });
//     auto found = discovery.waitFor(hasAll, stop, Deadline::after(clock, 10'000));
//
// update() is a compare-and-set loop: it reads the value, computes the next one outside the
// lock and stores it only if no other writer changed the value meanwhile, else starts again, so
// `fn` must be free of side effects. A subscriber first gets the current value, then every later
// distinct value in the order the values were stored, each once. Callbacks run outside the
// flow's lock on a thread that stored a value or called deliver() after stage() (the first one
// on the subscribing thread); when two threads store at once, one of them delivers both values
// in order while the other returns at once. A callback may set the flow again: that value is
// delivered after the callback returns.
namespace tandrel::runtime {

template <class T> class StateFlow {
public:
    using Callback = std::function<void(const T&)>;

    explicit StateFlow(T initial) : core_(std::make_shared<Core>(std::move(initial))) {}
    StateFlow(const StateFlow&) = delete;
    StateFlow& operator=(const StateFlow&) = delete;

    T value() const {
        std::lock_guard lock(core_->mutex);
        return *core_->value;
    }

    // Returns whether the value changed.
    bool set(T value) { return core_->store(std::make_shared<const T>(std::move(value)), nullptr) == Stored::CHANGED; }

    // Stores like set() but leaves the delivery to the next deliver(), so that an owner storing
    // under its own lock can deliver once it has released it. Readers and waiters see the value
    // at once; subscribers still get every value once, in the order stored.
    bool stage(T value) {
        return core_->store(std::make_shared<const T>(std::move(value)), nullptr, false) == Stored::CHANGED;
    }

    // Delivers what is staged, on the calling thread unless another thread is delivering already.
    void deliver() { core_->deliver(); }

    // Stores `desired` if the value equals `expected`, and returns whether it did.
    bool compareAndSet(const T& expected, T desired) {
        return core_->store(std::make_shared<const T>(std::move(desired)),
                            [&expected](const T& current, std::uint64_t) { return current == expected; }) !=
               Stored::REFUSED;
    }

    // Replaces the value by fn(value) atomically and returns what it stored.
    template <class F> T update(F&& fn) {
        for (;;) {
            std::shared_ptr<const T> current;
            std::uint64_t version;
            {
                std::lock_guard lock(core_->mutex);
                current = core_->value;
                version = core_->version;
            }
            auto next = std::make_shared<const T>(fn(*current));
            if (core_->store(next, [version](const T&, std::uint64_t now) { return now == version; }) !=
                Stored::REFUSED) {
                return *next;
            }
        }
    }

    Subscription subscribe(Callback callback) const {
        auto subscriber = std::make_shared<Subscriber>(std::move(callback));
        {
            std::lock_guard lock(core_->mutex);
            subscriber->queue.push_back(core_->value);
            core_->subscribers.push_back(subscriber);
        }
        std::weak_ptr<Core> weak = core_;
        Subscription subscription([weak, subscriber] {
            if (auto core = weak.lock()) {
                core->remove(subscriber);
            }
            subscriber->cancel();
        });
        subscriber->drain();
        return subscription;
    }

    // Waits until `predicate` holds for the value and returns that value; at the deadline returns
    // nothing; throws CancelledError when `stop` is triggered first. `predicate` runs under the
    // flow's lock and must not use the flow.
    template <class Predicate>
    std::optional<T> waitFor(Predicate predicate, std::stop_token stop, const Deadline& deadline = Deadline::never()) {
        std::unique_lock lock(core_->mutex);
        switch (runtime::waitFor(lock, core_->changed, std::move(stop), deadline,
                                 [&] { return static_cast<bool>(predicate(*core_->value)); })) {
        case WaitOutcome::READY:
            return *core_->value;
        case WaitOutcome::DEADLINE:
            return std::nullopt;
        case WaitOutcome::STOPPED:
            throw CancelledError();
        }
        return std::nullopt;
    }

private:
    enum class Stored { REFUSED, UNCHANGED, CHANGED };

    struct Subscriber {
        explicit Subscriber(Callback cb) : callback(std::move(cb)) {}

        // Delivers the queued values unless another thread is already doing so.
        void drain() {
            std::unique_lock lock(mutex);
            if (draining) {
                return;
            }
            draining = true;
            drainer = std::this_thread::get_id();
            try {
                while (!cancelled && !queue.empty()) {
                    auto next = std::move(queue.front());
                    queue.pop_front();
                    lock.unlock();
                    callback(*next);
                    lock.lock();
                }
            } catch (...) {
                if (!lock.owns_lock()) {
                    lock.lock();
                }
                stopDraining();
                throw;
            }
            stopDraining();
        }

        void stopDraining() {
            draining = false;
            drainer = std::thread::id();
            idle.notify_all();
        }

        void cancel() {
            std::unique_lock lock(mutex);
            cancelled = true;
            queue.clear();
            if (drainer != std::this_thread::get_id()) {
                idle.wait(lock, [this] { return !draining; });
            }
        }

        Callback callback;
        std::mutex mutex;
        std::condition_variable idle;
        std::deque<std::shared_ptr<const T>> queue;
        bool draining = false;
        bool cancelled = false;
        std::thread::id drainer;
    };

    struct Core {
        explicit Core(T initial) : value(std::make_shared<const T>(std::move(initial))) {}

        // Stores `next` when `allowed` (if given) accepts the current value and version, and
        // queues it for every subscriber when it differs from the current value; delivers it
        // unless `deliverNow` is false.
        Stored store(std::shared_ptr<const T> next, const std::function<bool(const T&, std::uint64_t)>& allowed,
                     bool deliverNow = true) {
            std::vector<std::shared_ptr<Subscriber>> targets;
            {
                std::lock_guard lock(mutex);
                if (allowed && !allowed(*value, version)) {
                    return Stored::REFUSED;
                }
                if (*value == *next) {
                    return Stored::UNCHANGED;
                }
                value = next;
                ++version;
                targets = subscribers;
                for (auto& subscriber : targets) {
                    std::lock_guard queued(subscriber->mutex);
                    subscriber->queue.push_back(next);
                }
                changed.notify_all();
            }
            if (deliverNow) {
                for (auto& subscriber : targets) {
                    subscriber->drain();
                }
            }
            return Stored::CHANGED;
        }

        void deliver() {
            std::vector<std::shared_ptr<Subscriber>> targets;
            {
                std::lock_guard lock(mutex);
                targets = subscribers;
            }
            for (auto& subscriber : targets) {
                subscriber->drain();
            }
        }

        void remove(const std::shared_ptr<Subscriber>& subscriber) {
            std::lock_guard lock(mutex);
            std::erase(subscribers, subscriber);
        }

        std::mutex mutex;
        std::condition_variable_any changed;
        std::shared_ptr<const T> value;
        std::uint64_t version = 0;
        std::vector<std::shared_ptr<Subscriber>> subscribers;
    };

    std::shared_ptr<Core> core_;
};

} // namespace tandrel::runtime
