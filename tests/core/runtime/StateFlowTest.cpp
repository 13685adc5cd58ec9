#include "runtime/StateFlow.h"
#include "runtime/ManualClock.h"
#include "runtime/OneShot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::runtime {
namespace {

// Records what a subscriber is given, from whatever thread delivers it.
template <class T> class Recorder {
public:
    typename StateFlow<T>::Callback callback() {
        return [this](const T& value) {
            std::lock_guard lock(mutex_);
            seen_.push_back(value);
        };
    }
    std::vector<T> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> seen_;
};

// The concurrent cases repeat, since a lost or reordered delivery needs an unlucky interleaving.
constexpr int kRounds = 50;
constexpr int kSetters = 4;
constexpr int kSteps = 200;

// Runs step(setter, i) for i in [0, steps) on `setters` threads that start together, and
// returns once all have finished.
void runSetters(int setters, int steps, const std::function<void(int, int)>& step) {
    std::latch start(setters);
    std::vector<std::jthread> threads;
    for (int s = 0; s < setters; ++s) {
        threads.emplace_back([&, s] {
            start.arrive_and_wait();
            for (int i = 0; i < steps; ++i) {
                step(s, i);
            }
        });
    }
}

TEST(StateFlow, SubscriberSeesCurrentValueThenEveryDistinctChange) {
    StateFlow<std::string> flow("idle");
    Recorder<std::string> recorder;
    Subscription subscription = flow.subscribe(recorder.callback());

    EXPECT_TRUE(flow.set("running"));
    EXPECT_FALSE(flow.set("running"));
    EXPECT_TRUE(flow.set("idle"));
    EXPECT_FALSE(flow.compareAndSet("running", "failed"));
    EXPECT_TRUE(flow.compareAndSet("idle", "idle"));
    EXPECT_TRUE(flow.compareAndSet("idle", "done"));
    EXPECT_EQ(flow.update([](const std::string& v) { return v + "!"; }), "done!");

    subscription.reset();
    flow.set("after");
    EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"idle", "running", "idle", "done", "done!"}));
    EXPECT_EQ(flow.value(), "after");
}

// Concurrent increments through update() give a sequence with no gaps, so every subscriber must
// see exactly first, first + 1, ..., final: any duplicate, loss or reordering shows.
TEST(StateFlow, SubscribersSeeAGaplessOrderedSequenceUnderConcurrentSetters) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        StateFlow<int> flow(0);
        Recorder<int> early;
        Recorder<int> late;
        Subscription earlySubscription = flow.subscribe(early.callback());
        Subscription lateSubscription;
        runSetters(kSetters, kSteps, [&](int setter, int i) {
            flow.update([](int v) { return v + 1; });
            if (setter == 0 && i == kSteps / 2) {
                lateSubscription = flow.subscribe(late.callback());
            }
        });
        constexpr int kFinal = kSetters * kSteps;
        ASSERT_EQ(flow.value(), kFinal);
        for (const auto* recorder : {&early, &late}) {
            const std::vector<int> seen = recorder->seen();
            ASSERT_FALSE(seen.empty());
            ASSERT_EQ(seen.back(), kFinal);
            for (std::size_t i = 1; i < seen.size(); ++i) {
                ASSERT_EQ(seen[i], seen[i - 1] + 1) << "at " << i;
            }
        }
        EXPECT_EQ(early.seen().front(), 0);
    }
}

// Plain sets of distinct values from several threads: each thread's values arrive in the order
// it set them, never twice in a row, and the last one delivered is the flow's final value.
TEST(StateFlow, ConcurrentPlainSetsArriveOncePerChangeAndInEachSettersOrder) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        StateFlow<int> flow(-1);
        Recorder<int> recorder;
        Subscription subscription = flow.subscribe(recorder.callback());
        // Each value is set twice in a row; the second set is conflated.
        runSetters(kSetters, kSteps, [&](int setter, int i) { flow.set(setter * 1'000'000 + i / 2); });
        const std::vector<int> seen = recorder.seen();
        ASSERT_EQ(seen.front(), -1);
        EXPECT_EQ(seen.back(), flow.value());
        std::map<int, int> lastOfSetter;
        for (std::size_t i = 1; i < seen.size(); ++i) {
            ASSERT_NE(seen[i], seen[i - 1]) << "at " << i;
            const int setter = seen[i] / 1'000'000;
            const auto last = lastOfSetter.find(setter);
            if (last != lastOfSetter.end()) {
                ASSERT_GE(seen[i], last->second) << "at " << i;
            }
            lastOfSetter[setter] = seen[i];
        }
    }
}

// An owner stages values under its own lock and delivers after releasing it: readers see a staged
// value at once, subscribers only on delivery, never while any thread holds the owner's lock, and
// in the order the values were staged, with no gap.
TEST(StateFlow, StagedValuesAreDeliveredLaterInStagingOrder) {
    StateFlow<int> flow(0);
    Recorder<int> recorder;
    Subscription subscription = flow.subscribe(recorder.callback());
    EXPECT_TRUE(flow.stage(1));
    EXPECT_FALSE(flow.stage(1));
    EXPECT_TRUE(flow.stage(2));
    EXPECT_EQ(flow.value(), 2);
    EXPECT_EQ(recorder.seen(), std::vector<int>{0});
    flow.deliver();
    flow.deliver();
    EXPECT_EQ(recorder.seen(), (std::vector<int>{0, 1, 2}));

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        StateFlow<int> counter(0);
        std::mutex owner;
        static thread_local bool holdingOwner = false;
        std::atomic<int> underLock = 0;
        std::vector<int> seen;
        Subscription watch = counter.subscribe([&](const int& v) {
            underLock += holdingOwner ? 1 : 0;
            seen.push_back(v); // deliveries to one subscriber never overlap
        });
        runSetters(kSetters, kSteps, [&](int, int) {
            {
                std::lock_guard lock(owner);
                holdingOwner = true;
                counter.stage(counter.value() + 1);
                holdingOwner = false;
            }
            counter.deliver();
        });
        EXPECT_EQ(underLock, 0);
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(kSetters * kSteps + 1));
        for (std::size_t i = 0; i < seen.size(); ++i) {
            ASSERT_EQ(seen[i], static_cast<int>(i));
        }
    }
}

TEST(StateFlow, CallbackMaySetTheFlowAndEndItsOwnSubscription) {
    StateFlow<int> flow(0);
    std::vector<int> seen;
    Subscription subscription;
    subscription = flow.subscribe([&](const int& v) {
        seen.push_back(v);
        if (v == 3) {
            subscription.reset();
        } else if (v > 0) {
            flow.set(v + 1);
        }
    });
    flow.set(1);
    flow.set(10);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(flow.value(), 10);
}

TEST(StateFlow, UnsubscribeWaitsForACallbackRunningOnAnotherThread) {
    StateFlow<int> flow(0);
    OneShot<void> entered;
    OneShot<void> release;
    std::atomic<bool> inCallback = false;
    Subscription subscription = flow.subscribe([&](const int& v) {
        if (v == 1) {
            inCallback = true;
            entered.complete();
            release.wait({});
            inCallback = false;
        }
    });
    std::jthread setter([&] { flow.set(1); });
    entered.wait({});
    std::jthread releaser([&] {
        // Give reset() every chance to return early; it must not.
        std::this_thread::yield();
        release.complete();
    });
    subscription.reset();
    EXPECT_FALSE(inCallback.load());
}

TEST(StateFlow, WaitForReturnsTheMatchingValueOrReportsDeadlineAndStop) {
    ManualClock clock;
    StateFlow<int> flow(1);
    EXPECT_EQ(flow.waitFor([](int v) { return v == 1; }, {}), 1);

    std::optional<int> found;
    std::jthread waiter(
        [&] { found = flow.waitFor([](int v) { return v >= 5; }, {}, Deadline::after(clock, 10'000)); });
    ASSERT_TRUE(clock.awaitWaiters(1));
    flow.set(3);
    flow.set(7);
    waiter.join();
    EXPECT_EQ(found, 7);

    std::jthread expiring(
        [&] { found = flow.waitFor([](int v) { return v == 0; }, {}, Deadline::after(clock, 10'000)); });
    ASSERT_TRUE(clock.awaitWaiters(1));
    clock.advance(10'000);
    expiring.join();
    EXPECT_EQ(found, std::nullopt);

    OneShot<std::string> outcome;
    std::jthread stopped([&](std::stop_token stop) {
        try {
            flow.waitFor([](int v) { return v == 0; }, stop);
        } catch (const CancelledError& e) {
            outcome.complete(std::string(e.typeName()));
        }
    });
    stopped.request_stop();
    EXPECT_EQ(*outcome.wait({}), "CancelledError");
}

} // namespace
} // namespace tandrel::runtime
