/*
 * Checks a cell that is settled once, by a value or by a failure; later attempts return false and
 * change nothing. A waiter gets the value, has the failure rethrown, gets an empty result once its
 * deadline passes, or gets CancelledError on a stop. The cases use an int, an exception_ptr
 * carried as a plain value, and void.
 */
#include "runtime/OneShot.h"
#include "runtime/ManualClock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tandrel::runtime {
namespace {

TEST(OneShot, FirstOutcomeWinsAndEveryWaiterSeesIt) {
    struct Row {
        const char* name;
        bool failFirst;
    };
    for (const Row row : {Row{"completed first", false}, Row{"failed first", true}}) {
        SCOPED_TRACE(row.name);
        OneShot<int> result;
        // Sized up front so that the references held by the threads stay valid. Each thread writes
        // only its own slot, so no lock is needed.
        std::vector<std::string> seen(3);
        {
            // Leaving this block joins the waiters, which makes it correct to read the slots
            // afterwards.
            std::vector<std::jthread> waiters;
            for (auto& slot : seen) {
                waiters.emplace_back([&result, &slot] {
                    try {
                        slot = std::to_string(*result.wait({}));
                    } catch (const StateError& e) {
                        slot = e.what();
                    }
                });
            }
            // The waiters may arrive before or after the cell is settled, and both must see the
            // same outcome.
            if (row.failFirst) {
                EXPECT_TRUE(result.fail(std::make_exception_ptr(StateError("closed"))));
                EXPECT_FALSE(result.complete(1));
            } else {
                EXPECT_TRUE(result.complete(1));
                EXPECT_FALSE(result.fail(std::make_exception_ptr(StateError("closed"))));
            }
            EXPECT_FALSE(result.complete(2));
        }
        const std::string expected = row.failFirst ? "closed" : "1";
        EXPECT_EQ(seen, std::vector<std::string>(3, expected));
        EXPECT_TRUE(result.done());
    }
}

TEST(OneShot, WaitReportsDeadlineAndStop) {
    ManualClock clock;
    OneShot<std::exception_ptr> closure;
    // The outer optional tells whether the waiter stored a result at all, the inner one is the
    // result of wait, empty on a deadline.
    std::optional<std::optional<std::exception_ptr>> seen;
    std::jthread waiter([&] { seen = closure.wait({}, Deadline::after(clock, 500)); });
    ASSERT_TRUE(clock.awaitWaiters(1));
    clock.advance(500);
    waiter.join();
    ASSERT_TRUE(seen.has_value());
    EXPECT_FALSE(seen->has_value());

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(closure.wait(stop.get_token()), CancelledError);

    // A null exception_ptr is an ordinary value for complete, distinct from no value, whereas fail
    // refuses null even on a settled cell.
    EXPECT_TRUE(closure.complete(nullptr));
    EXPECT_EQ(closure.wait(stop.get_token()), std::optional<std::exception_ptr>(nullptr))
        << "a settled outcome is returned even to a stopped waiter";
    EXPECT_THROW(closure.fail(nullptr), ArgumentError);
}

TEST(OneShot, VoidCarriesOnlyCompletionOrFailure) {
    ManualClock clock;
    OneShot<void> ready;
    // Without a value to return, wait yields a bool, false when the deadline has passed.
    EXPECT_FALSE(ready.wait({}, Deadline::at(clock, 0)));
    EXPECT_TRUE(ready.fail(std::make_exception_ptr(std::runtime_error("recovery failed"))));
    EXPECT_FALSE(ready.complete());
    // The failure comes back with its original type, not wrapped in a Failure.
    EXPECT_THROW(ready.wait({}), std::runtime_error);
}

} // namespace
} // namespace tandrel::runtime
