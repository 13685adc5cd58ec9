/*
 * Stands in for the system's background tasks: calls from the code under test are recorded in
 * public fields, and answers come from flags that the test sets. Nothing fires by itself. The test
 * calls the stored expiration handler, launch or runQueued when the system is meant to act, and
 * then reads what was recorded.
 */
#pragma once

#include "desktop/services/BackgroundTaskSystem.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::ios::testing {

// Records what is reported to a continued task. Setting userCancelled does not call the
// cancellation handler, so a test that needs both must do both. Progress keeps just the latest
// pair, total first, while titles and completions keep every call, so a second complete shows as a
// second entry.
class FakeContinuedTask final : public ContinuedTask {
public:
    void setExpirationHandler(std::function<void()> handler) override { expiration = std::move(handler); }
    void setCancellationHandler(std::function<void()> handler) override { cancellation = std::move(handler); }
    bool cancelled() const override { return userCancelled; }
    void setProgress(std::int64_t total, std::int64_t completed) override { progress = {total, completed}; }
    void updateTitle(const std::string& title, const std::string& subtitle) override {
        titles.push_back(title + " / " + subtitle);
    }
    void complete(bool success) override { completions.push_back(success); }

    std::function<void()> expiration;
    std::function<void()> cancellation;
    bool userCancelled = false;
    std::optional<std::pair<std::int64_t, std::int64_t>> progress;
    std::vector<std::string> titles;
    std::vector<bool> completions;
};

// The system side of background tasks, driven by the test: it grants or refuses, and fires
// expirations and launches when told to. Work queued to the main thread waits in `queued`.
class FakeBackgroundTaskSystem final : public BackgroundTaskSystem {
public:
    bool isMainThread() const override { return mainThread; }
    void runOnMain(std::function<void()> work) override {
        // On the main thread the work runs inside this call; otherwise it waits until runQueued.
        if (mainThread) {
            work();
        } else {
            queued.push_back(std::move(work));
        }
    }
    bool applicationActive() const override { return active; }
    bool continuedProcessingAvailable() const override { return continuedAvailable; }

    BackgroundTaskId beginLimited(const std::string& name, std::function<void()> expiration) override {
        // The name is recorded even when the task is refused. A refusal leaves the stored handler
        // and the id counter as they were.
        limitedNames.push_back(name);
        if (!grantLimited) {
            return kInvalidBackgroundTask;
        }
        limitedExpiration = std::move(expiration);
        // Counts up from 100, so the first granted task is 101 and the next 102.
        return ++lastLimited;
    }
    void endLimited(BackgroundTaskId task) override { endedLimited.push_back(task); }

    bool registerContinued(const std::string& identifier,
                           std::function<void(std::shared_ptr<ContinuedTask>)> launch) override {
        registeredIds.push_back(identifier);
        if (!acceptRegistration) {
            return false;
        }
        // There is one slot: a later accepted registration replaces the handler, whatever its
        // identifier.
        launchHandler = std::move(launch);
        return true;
    }
    SubmitResult submitContinued(const ContinuedRequest& request) override {
        requests.push_back(request);
        return submitResult;
    }
    // Only noted; launch still works after a cancellation, which lets a test play a launch that
    // comes too late.
    void cancelContinued(const std::string& identifier) override { cancelledRequests.push_back(identifier); }

    // The system launches the submitted request with a new task.
    std::shared_ptr<FakeContinuedTask> launch() {
        auto task = std::make_shared<FakeContinuedTask>();
        // Needs an accepted registration first: calling an empty std::function throws.
        launchHandler(task);
        return task;
    }

    void runQueued() {
        // The steps are moved out first, so work that a step queues goes to the emptied list and
        // waits for the next runQueued, without disturbing this loop.
        auto work = std::move(queued);
        queued.clear();
        for (auto& step : work) {
            step();
        }
    }

    // The defaults grant everything; a test clears a flag before the call it should affect.
    bool mainThread = true;
    bool active = true;
    bool continuedAvailable = true;
    bool grantLimited = true;
    bool acceptRegistration = true;
    SubmitResult submitResult{true, 0};

    std::vector<std::string> limitedNames;
    std::function<void()> limitedExpiration;
    BackgroundTaskId lastLimited = 100;
    std::vector<BackgroundTaskId> endedLimited;
    std::vector<std::string> registeredIds;
    std::function<void(std::shared_ptr<ContinuedTask>)> launchHandler;
    std::vector<ContinuedRequest> requests;
    std::vector<std::string> cancelledRequests;
    std::vector<std::function<void()>> queued;
};

} // namespace tandrel::ios::testing
