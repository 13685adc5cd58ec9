#pragma once

#include "desktop/services/MainThread.h"
#include "desktop/services/OwnThreads.h"
#include "runtime/CancelledError.h"

#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

// Blocking core work awaited from a main-thread task: `co_await onPool(stop, work)` runs `work`
// on the default thread pool and resumes the task on the main thread with its result or its
// failure. The work gets the stop token and is expected to end soon after a stop request; the
// task always waits for it to end, so nothing the work uses can go away under it. Once a stop
// was requested the result is dropped and the await fails with CancelledError, as a cancelled
// task would at its next suspension point. Pass an empty token for work that must not be
// cancelled (a clean-up).
//
// `co_await onThread(stop, work)` is the same on a thread of its own, for work that lives long or
// may wait long (an accept loop, a resume, a pairing, preparing a large selection): held in the
// default pool, it would keep every later pool call waiting behind it, and on one CPU the pool
// has a single thread. These threads are the app's OwnThreads: its end also stops the work, and
// joins the thread.
namespace tandrel::ios {

template <class R> class PoolCall {
public:
    PoolCall(std::stop_token stop, std::function<R(std::stop_token)> work, bool ownThread = false)
        : stop_(std::move(stop)), work_(std::move(work)), ownThread_(ownThread) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        auto body = [this, handle](std::stop_token stop) {
            try {
                if constexpr (std::is_void_v<R>) {
                    work_(stop);
                    outcome_.template emplace<1>();
                } else {
                    outcome_.template emplace<1>(work_(stop));
                }
            } catch (...) {
                outcome_.template emplace<2>(std::current_exception());
            }
            // The last touch of this awaiter: once the task resumes, it may be gone.
            postToMain([handle] { handle.resume(); });
        };
        if (ownThread_) {
            // The task's stop or the app's end, whichever comes first, stops the work.
            OwnThreads::shared().start([body, task = stop_](std::stop_token ending) {
                std::stop_source either;
                const auto stopWith = [&either] { either.request_stop(); };
                const std::stop_callback byTask(task, stopWith);
                const std::stop_callback byEnd(ending, stopWith);
                body(either.get_token());
            });
        } else {
            QThreadPool::globalInstance()->start([body, stop = stop_] { body(stop); });
        }
    }

    R await_resume() {
        runtime::throwIfStopped(stop_);
        if (outcome_.index() == 2) {
            std::rethrow_exception(std::get<2>(outcome_));
        }
        if constexpr (!std::is_void_v<R>) {
            return std::move(std::get<1>(outcome_));
        }
    }

private:
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

    std::stop_token stop_;
    std::function<R(std::stop_token)> work_;
    bool ownThread_;
    std::variant<std::monostate, Value, std::exception_ptr> outcome_;
};

template <class Work> auto offMain(std::stop_token stop, Work work, bool ownThread) {
    if constexpr (std::is_invocable_v<Work, std::stop_token>) {
        using R = std::invoke_result_t<Work, std::stop_token>;
        return PoolCall<R>(std::move(stop), std::move(work), ownThread);
    } else {
        using R = std::invoke_result_t<Work>;
        return PoolCall<R>(
            std::move(stop), [work = std::move(work)](std::stop_token) mutable { return work(); }, ownThread);
    }
}

template <class Work> auto onPool(std::stop_token stop, Work work) {
    return offMain(std::move(stop), std::move(work), false);
}

template <class Work> auto onThread(std::stop_token stop, Work work) {
    return offMain(std::move(stop), std::move(work), true);
}

// From a pool thread: runs `work` on the main thread and blocks until it has run, so the caller
// never runs ahead of what the main thread has applied. A stop request ends the wait with
// CancelledError; `work` then still runs unless it has not started, and it should check the
// token itself before changing anything.
void runOnMainAndWait(const std::stop_token& stop, std::function<void()> work);

} // namespace tandrel::ios
