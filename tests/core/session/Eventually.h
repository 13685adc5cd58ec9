#pragma once

#include <chrono>
#include <thread>

namespace tandrel::session::testing {

// Polls `condition` in real time until it holds or `limit` passes; whether it held. For what a
// test cannot wait on directly (another thread's progress), never for timing.
template <class Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace tandrel::session::testing
