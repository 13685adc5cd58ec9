#pragma once

#include "runtime/CancelledError.h"
#include "runtime/Deadline.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

// A result that is set once: the first complete() or fail() wins, later ones return false and
// change nothing, and every waiter, before or after, sees that one outcome. OneShot<void>
// carries no value.
//
//     OneShot<std::exception_ptr> closure;        // completed by whichever path shuts down first
//     closure.complete(failure);
//     auto result = closure.wait(stop);          // the value, or the failure rethrown
//
// wait() throws CancelledError when its stop token is triggered first, and with a deadline
// returns an empty optional (false for OneShot<void>) when the deadline passes first.
namespace tandrel::runtime {

template <class T> class OneShot {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct Failed {
        std::exception_ptr failure;
    };
    using Outcome = std::variant<Value, Failed>;

public:
    template <class U = T>
    requires(!std::is_void_v<U>) bool complete(U value) { return settle(Value(std::move(value))); }

    template <class U = T>
    requires std::is_void_v<U>
    bool complete() { return settle(Value()); }

    bool fail(std::exception_ptr failure) {
        if (!failure) {
            throw ArgumentError("one-shot failure must not be empty");
        }
        return settle(Failed{std::move(failure)});
    }

    bool done() const {
        std::lock_guard lock(mutex_);
        return outcome_.has_value();
    }

    auto wait(std::stop_token stop, const Deadline& deadline = Deadline::never()) {
        std::unique_lock lock(mutex_);
        switch (waitFor(lock, cv_, std::move(stop), deadline, [this] { return outcome_.has_value(); })) {
        case WaitOutcome::READY:
            break;
        case WaitOutcome::DEADLINE:
            if constexpr (std::is_void_v<T>) {
                return false;
            } else {
                return std::optional<T>();
            }
        case WaitOutcome::STOPPED:
            throw CancelledError();
        }
        if (const auto* failed = std::get_if<Failed>(&*outcome_)) {
            std::rethrow_exception(failed->failure);
        }
        if constexpr (std::is_void_v<T>) {
            return true;
        } else {
            return std::optional<T>(std::get<Value>(*outcome_));
        }
    }

private:
    bool settle(Outcome outcome) {
        // Notified under the lock: a waiter that owns this object may destroy it as soon as it
        // sees the outcome.
        std::lock_guard lock(mutex_);
        if (outcome_) {
            return false;
        }
        outcome_.emplace(std::move(outcome));
        cv_.notify_all();
        return true;
    }

    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    std::optional<Outcome> outcome_;
};

} // namespace tandrel::runtime
