#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tandrel::session {

// A mutual-exclusion gate whose wait can be cancelled: a holder may keep it for as long as a
// whole connection lasts, so a waiter must be able to give up when its connection is cancelled.
class SerialGate {
public:
    class Hold {
    public:
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { gate_.leave(); }

    private:
        friend class SerialGate;
        explicit Hold(SerialGate& gate) : gate_(gate) {}
        SerialGate& gate_;
    };

    // Waits until the gate is free and takes it; throws CancelledError when `stop` comes first.
    [[nodiscard]] Hold enter(std::stop_token stop);

private:
    void leave();

    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool held_ = false;
};

} // namespace tandrel::session
