#pragma once

#include <functional>
#include <utility>

// Ends a subscription (StateFlow::subscribe) when reset or destroyed. Once reset() returns, the
// callback is not running and will not run again, except when reset() is called from inside
// that very callback, which then finishes normally. Keep it as a member beside what the
// callback uses, and declare it last so it goes first.
namespace tandrel::runtime {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() noexcept {
        if (auto cancel = std::exchange(cancel_, nullptr)) {
            cancel();
        }
    }

private:
    std::function<void()> cancel_;
};

} // namespace tandrel::runtime
