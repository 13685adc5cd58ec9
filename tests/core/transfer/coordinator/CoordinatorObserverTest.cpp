#include "CoordinatorFixture.h"

#include <chrono>
#include <condition_variable>
#include <future>

namespace tandrel::transfer::test {
namespace {

using State = TransferJobState;

// The states one job passes through in the published lists, as a subscriber sees them.
class StateLog {
public:
    void note(const TransferJobList& list, const std::string& id) {
        if (const auto* job = list.find(id)) {
            std::lock_guard lock(mutex_);
            if (states_.empty() || states_.back() != job->state()) {
                states_.push_back(job->state());
            }
            changed_.notify_all();
        }
    }
    std::vector<State> states() {
        std::lock_guard lock(mutex_);
        return states_;
    }
    // The states once they hold `count` and end in `last`, or after 10 s: the last lists may
    // still be on their way through whichever thread is delivering them.
    std::vector<State> statesOnce(std::size_t count, State last) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return states_.size() >= count && states_.back() == last; });
        return states_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<State> states_;
};

class CoordinatorObserverTest : public CoordinatorFixture {};

// A subscriber that acts on what it sees, against the rule to only hand it on, still must not
// wedge the coordinator: it runs after the change's lock is released.
TEST_F(CoordinatorObserverTest, ASubscriberMayCallBackIntoTheCoordinator) {
    trust(7);
    auto& coordinator = start();
    const auto selected = selection(*content, {4});
    const auto id = selected.manifest().transferId();
    StateLog log;
    std::atomic<bool> paused = false;
    const auto watch = coordinator.jobs().subscribe([&](const TransferJobList& list) {
        log.note(list, id);
        const auto* job = list.find(id);
        if (job != nullptr && job->state() == State::QUEUED && !paused.exchange(true)) {
            coordinator.pause(id);
        }
    });

    auto enqueued = std::async(std::launch::async, [&] { coordinator.enqueue(selected, nearby(7), "Telefon"); });
    ASSERT_EQ(enqueued.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "enqueue hung";
    enqueued.get();
    EXPECT_EQ(jobOf(coordinator, id).pauseReason(), TransferPauseReason::USER);
    EXPECT_EQ(row(id, 7)->pause_reason, "USER");
    const auto states = log.states();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), State::QUEUED);
    EXPECT_EQ(states.back(), State::PAUSED);
}

// A subscriber stuck in its callback holds up only the thread delivering to it; the coordinator
// goes on, and the subscriber later gets every list in the order they were published.
TEST_F(CoordinatorObserverTest, ASlowSubscriberHoldsUpNoChangeAndMissesNone) {
    auto& coordinator = start();
    // Two jobs that no run serves, so that only the test's own calls publish.
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        const auto selected = selection(*content, {4});
        ids.push_back(selected.manifest().transferId());
        coordinator.enqueue(selected, device::ConnectionTarget::Direct(device::DeviceEndpoint("192.0.2.1", 4000)),
                            "Masaüstü");
        coordinator.pause(ids.back());
    }
    StateLog first;
    StateLog second;
    runtime::OneShot<void> stuck;
    runtime::OneShot<void> letGo;
    const auto watch = coordinator.jobs().subscribe([&](const TransferJobList& list) {
        first.note(list, ids[0]);
        second.note(list, ids[1]);
        const auto* job = list.find(ids[0]);
        if (job != nullptr && job->state() == State::CANCELLED && stuck.complete()) {
            letGo.wait({});
        }
    });

    auto cancelling = std::async(std::launch::async, [&] { coordinator.cancel(ids[0]); });
    stuck.wait({});
    auto resuming = std::async(std::launch::async, [&] {
        coordinator.resume(ids[1]);
        coordinator.pause(ids[1]);
    });
    const bool free = resuming.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    letGo.complete();
    ASSERT_TRUE(free) << "the coordinator waited for a subscriber";
    resuming.get();
    cancelling.get();
    EXPECT_EQ(jobOf(coordinator, ids[0]).state(), State::CANCELLED);
    EXPECT_EQ(jobOf(coordinator, ids[1]).pauseReason(), TransferPauseReason::USER);
    EXPECT_EQ(first.statesOnce(2, State::CANCELLED), (std::vector<State>{State::PAUSED, State::CANCELLED}));
    const auto seen = second.statesOnce(3, State::PAUSED);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), State::PAUSED);
    EXPECT_EQ(seen.back(), State::PAUSED);
}

} // namespace
} // namespace tandrel::transfer::test
