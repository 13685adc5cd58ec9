/*
 * Checks that a Scope controls the lives of the tasks it launches: closing it stops them and waits
 * until they have ended, one task's failure leaves the others alone, and a task may close or
 * destroy its own scope without deadlock. Tasks are parked in waits that only a stop or an
 * explicit signal ends, so a wrong order shows as a bad count or a hang. Failures records what
 * reaches the scope's handler, which is how the cases tell a real failure from an ordinary
 * cancellation.
 */
#include "runtime/Scope.h"
#include "runtime/CancelledError.h"
#include "runtime/ManualClock.h"
#include "runtime/OneShot.h"
#include "runtime/StateFlow.h"
#include "runtime/Timeout.h"
#include "runtime/WakeSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace tandrel::runtime {
namespace {

// Collects what a scope's failure handler is given.
class Failures {
public:
    Scope::FailureHandler handler() {
        // The handler keeps a pointer to this object, so a Failures must outlive the scope using
        // it; the cases declare it first for that reason.
        return [this](std::exception_ptr failure) {
            std::lock_guard lock(mutex_);
            names_.push_back(typeNameOf(failure));
        };
    }
    std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

TEST(Scope, CloseReturnsWhileTasksAreBlockedInEveryKindOfWait) {
    ManualClock clock;
    // An hour on a clock that is never advanced, so only a stop can end these waits.
    const Deadline farAway = Deadline::after(clock, 3'600'000);
    StateFlow<int> flow(0);
    WakeSignal wake;
    OneShot<int> result;
    OneShot<void> done;

    struct Row {
        const char* name;
        std::function<void(std::stop_token)> wait;
        // How many waits the row registers with the clock, which lets the test know when its task
        // is blocked.
        std::size_t clockWaiters;
    };
    // The time-out row counts 2, one for the time limit and one for the wait inside it, so the
    // rows add up to 5 + 2 = 7.
    const std::vector<Row> rows = {
        {"state flow", [&](std::stop_token s) { flow.waitFor([](int v) { return v > 0; }, s, farAway); }, 1},
        {"wake signal", [&](std::stop_token s) { wake.wait(s, farAway); }, 1},
        {"one-shot", [&](std::stop_token s) { result.wait(s, farAway); }, 1},
        {"one-shot without value", [&](std::stop_token s) { done.wait(s, farAway); }, 1},
        {"sleep", [&](std::stop_token s) { clock.sleepFor(3'600'000, s); }, 1},
        {"time-out",
         [&](std::stop_token s) {
             withTimeout(clock, 3'600'000, s, [&](std::stop_token l) { return wake.wait(l, farAway); });
         },
         2},
    };

    Failures failures;
    std::atomic<int> cancelled = 0;
    std::size_t clockWaiters = 0;
    {
        Scope scope(failures.handler());
        for (const auto& row : rows) {
            // The task refers to its row rather than copying it, which works because rows outlives
            // the scope.
            scope.launch([&](std::stop_token stop) {
                try {
                    row.wait(stop);
                } catch (const CancelledError&) {
                    ++cancelled;
                    // Rethrown so that the scope itself sees the cancellation and has to keep it
                    // from the failure handler.
                    throw;
                }
            });
            clockWaiters += row.clockWaiters;
        }
        // Closing earlier could stop tasks before they block, and the waits themselves would go
        // untested.
        ASSERT_TRUE(clock.awaitWaiters(clockWaiters));
        scope.close();
        EXPECT_TRUE(scope.closed());
        // Read straight after close with no further waiting, so it holds only if close returns
        // after the tasks have ended.
        EXPECT_EQ(cancelled.load(), static_cast<int>(rows.size()));
        EXPECT_EQ(clock.waiters(), 0u);
    }
    EXPECT_TRUE(failures.names().empty());
}

TEST(Scope, FailingTaskLeavesItsSiblingRunning) {
    Failures failures;
    Scope scope(failures.handler());
    WakeSignal proceed;
    OneShot<void> siblingFinished;
    scope.launch([&](std::stop_token stop) {
        proceed.wait(stop);
        siblingFinished.complete();
    });
    Task failing = scope.launch([](std::stop_token) { throw StateError("broken"); });
    // Joining returns normally although the task threw: the exception goes to the handler, and has
    // arrived there by now.
    failing.join();

    EXPECT_EQ(failures.names(), std::vector<std::string>{"StateError"});
    EXPECT_FALSE(siblingFinished.done());
    proceed.notify();
    // Had the sibling been stopped, its wait would have thrown and this signal would never come.
    EXPECT_TRUE(siblingFinished.wait({}));
    EXPECT_EQ(failures.names().size(), 1u);
}

TEST(Scope, CancelledErrorIsAFailureOnlyWhenTheTaskWasNotStopped) {
    Failures failures;
    Scope scope(failures.handler());
    // Nobody stopped this task, so its CancelledError counts as a failure and is the one name
    // expected below.
    scope.launch([](std::stop_token) { throw CancelledError(); }).join();
    Task stopped = scope.launch([](std::stop_token stop) {
        WakeSignal never;
        never.wait(stop);
    });
    // The order against the task's start does not matter: a wait entered with the stop already
    // requested ends as well.
    stopped.cancel();
    stopped.join();
    EXPECT_EQ(failures.names(), std::vector<std::string>{"CancelledError"});
}

TEST(Scope, CloseIsIdempotentAndRefusesLaterLaunches) {
    Scope scope([](std::exception_ptr) {});
    scope.close();
    scope.close();
    try {
        scope.launch([](std::stop_token) {});
        FAIL() << "launch after close was accepted";
    } catch (const StateError& refused) {
        EXPECT_STREQ(refused.what(), "scope is closed");
    }
}

TEST(Scope, ConcurrentClosesAllReturnAfterEveryTaskHasEnded) {
    // Repeated because a close that returns too early shows only under some interleavings.
    for (int round = 0; round < 20; ++round) {
        Scope scope([](std::exception_ptr) {});
        std::atomic<int> running = 0;
        for (int i = 0; i < 4; ++i) {
            scope.launch([&](std::stop_token stop) {
                ++running;
                WakeSignal never;
                try {
                    never.wait(stop);
                } catch (const CancelledError&) {
                    --running;
                    throw;
                }
            });
        }
        std::vector<std::jthread> closers;
        std::atomic<int> leftWithTasksRunning = 0;
        for (int i = 0; i < 3; ++i) {
            closers.emplace_back([&] {
                scope.close();
                // Checked by each closer right after its own close returns, including those that
                // did not start the closing.
                if (running.load() != 0) {
                    ++leftWithTasksRunning;
                }
            });
        }
        // Destroying the jthreads joins them, so the count is final before it is read.
        closers.clear();
        EXPECT_EQ(leftWithTasksRunning.load(), 0);
    }
}

TEST(Scope, TaskMayCloseItsOwnScopeAndTheOwnerStillJoinsEverything) {
    Scope scope([](std::exception_ptr) {});
    std::atomic<bool> siblingStopped = false;
    WakeSignal started;
    scope.launch([&](std::stop_token stop) {
        started.notify();
        WakeSignal never;
        try {
            never.wait(stop);
        } catch (const CancelledError&) {
            siblingStopped = true;
            throw;
        }
    });
    // Makes sure the sibling is already running when the scope is closed.
    started.wait({});
    // The closing task cannot wait for its own end, so its close may return with work left to
    // join. The owner's close further down does that, and only after it is the sibling's flag
    // read.
    scope.launch([&](std::stop_token) { scope.close(); }).join();
    EXPECT_TRUE(scope.closed());
    scope.close();
    EXPECT_TRUE(siblingStopped.load());
}

TEST(Scope, TaskCannotJoinItself) {
    Scope scope([](std::exception_ptr) {});
    // The task can start before launch has returned its handle, so the handle is passed in through
    // a OneShot.
    OneShot<Task> self;
    OneShot<std::string> refusal;
    Task task = scope.launch([&](std::stop_token stop) {
        try {
            self.wait(stop)->join();
        } catch (const StateError& error) {
            refusal.complete(error.what());
        }
    });
    self.complete(task);
    EXPECT_EQ(*refusal.wait({}), "task cannot join itself");
}

TEST(Scope, OwnerDestroyedByItsOwnTaskDoesNotDeadlock) {
    auto scope = std::make_unique<Scope>([](std::exception_ptr) {});
    OneShot<void> destroyed;
    scope->launch([&](std::stop_token) {
        // The scope is destroyed on a thread it launched, which cannot wait for itself. The task
        // goes on to use its captures on the next line, so these must not die with the scope.
        scope.reset();
        destroyed.complete();
    });
    EXPECT_TRUE(destroyed.wait({}));
}

} // namespace
} // namespace tandrel::runtime
