#pragma once

#include <coroutine>
#include <functional>

// The app layer's main thread: the thread of the Qt application object, whose event loop runs
// every controller task.
namespace tandrel::ios {

// Queues `work` to run on the main thread's event loop, after what is queued already. Any thread.
// Work queued while no application object exists, or after it is gone, never runs.
void postToMain(std::function<void()> work);

bool onMainThread() noexcept;

// `co_await yieldToMain()`: lets everything already queued on the main thread run first, then
// goes on there. How a launched task defers its body, as a dispatch to the main loop would.
struct YieldToMain {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        postToMain([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

inline YieldToMain yieldToMain() noexcept {
    return {};
}

} // namespace tandrel::ios
