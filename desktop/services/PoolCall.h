#pragma once

#include "desktop/services/MainThread.h"
#include "desktop/services/OwnThreads.h"
#include "runtime/CancelledError.h"

#include <QThreadPool>

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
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

// `co_await onPoolUnjoined(stop, work)` is for a wait on a system that answers in its own time (a
// permission prompt, a change handed to a library): `work` runs on the default pool, and a stop
// request ends the wait at once with CancelledError instead of waiting for the work; the work then
// runs on to its end and its answer is dropped. `work` takes no stop token, so it must keep
// alive by its own captures everything it uses.
template <class R> class UnjoinedPoolCall {
public:
    UnjoinedPoolCall(std::stop_token stop, std::function<R()> work)
        : stop_(std::move(stop)), work_(std::move(work)), shared_(std::make_shared<Shared>()) {}

    bool await_ready() const noexcept { return stop_.stop_requested(); }

    void await_suspend(std::coroutine_handle<> handle) {
        shared_->handle = handle;
        QThreadPool::globalInstance()->start([shared = shared_, work = std::move(work_)] {
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    shared->outcome.template emplace<1>();
                } else {
                    shared->outcome.template emplace<1>(work());
                }
            } catch (...) {
                shared->outcome.template emplace<2>(std::current_exception());
            }
            shared->end();
        });
        onStop_ =
            std::make_shared<std::stop_callback<std::function<void()>>>(stop_, [shared = shared_] { shared->end(); });
    }

    R await_resume() {
        onStop_.reset();
        // Resumed by the stop, the outcome is the work's to write: it is never read then.
        runtime::throwIfStopped(stop_);
        if (shared_->outcome.index() == 2) {
            std::rethrow_exception(std::get<2>(shared_->outcome));
        }
        if constexpr (!std::is_void_v<R>) {
            return std::move(std::get<1>(shared_->outcome));
        }
    }

private:
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

    struct Shared {
        std::coroutine_handle<> handle;
        std::atomic<bool> ended{false};
        std::variant<std::monostate, Value, std::exception_ptr> outcome;

        // The first of the work's end and the stop resumes the task; the other does nothing.
        void end() {
            if (!ended.exchange(true)) {
                postToMain([handle = handle] { handle.resume(); });
            }
        }
    };

    std::stop_token stop_;
    std::function<R()> work_;
    std::shared_ptr<Shared> shared_;
    // Shared only so that the awaiter may be copied before it is awaited.
    std::shared_ptr<std::stop_callback<std::function<void()>>> onStop_;
};

template <class Work> auto onPoolUnjoined(std::stop_token stop, Work work) {
    using R = std::invoke_result_t<Work>;
    return UnjoinedPoolCall<R>(std::move(stop), std::move(work));
}

// From a pool thread: runs `work` on the main thread and blocks until it has run, so the caller
// never runs ahead of what the main thread has applied. A stop request ends the wait with
// CancelledError; `work` then still runs unless it has not started, and it should check the
// token itself before changing anything.
void runOnMainAndWait(const std::stop_token& stop, std::function<void()> work);

} // namespace tandrel::ios
