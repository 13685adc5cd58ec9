/*
 * Runs coroutine bodies as jobs on the main thread. launch puts a shared state into the live list
 * and starts run, which yields to the main loop before it calls the body, then marks the state
 * ended, posts the joiners and takes the state off the list. A cancel only requests a stop, so the
 * body ends when it reacts to its token.
 */
#include "desktop/services/AppScope.h"

#include "desktop/services/MainThread.h"
#include "desktop/services/SystemLog.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <string>

namespace tandrel::ios {

bool Job::JoinAwaiter::await_ready() const noexcept {
    return state_ == nullptr || state_->ended;
}

void Job::JoinAwaiter::await_suspend(std::coroutine_handle<> handle) {
    state_->joiners.push_back(handle);
}

bool Job::active() const noexcept {
    return state_ != nullptr && !state_->ended;
}

void Job::cancel() {
    if (state_ != nullptr) {
        state_->stop.request_stop();
    }
}

std::stop_token Job::token() const {
    return state_ == nullptr ? std::stop_token() : state_->stop.get_token();
}

AppScope::AppScope() : live_(std::make_shared<Live>()) {}

AppScope::~AppScope() {
    drain();
}

Job AppScope::launch(JobBody body) {
    auto state = std::make_shared<JobState>();
    live_->push_back(state);
    run(state, std::move(body), live_);
    return Job(state);
}

// The coroutine owns its parameters: body keeps its captures alive while the task runs, and live
// stays valid for the final erase even if drain gave up at its limit and the scope is gone.
QCoro::Task<> AppScope::run(std::shared_ptr<JobState> state, JobBody body, std::shared_ptr<Live> live) {
    co_await yieldToMain();
    const std::stop_token stop = state->stop.get_token();
    try {
        QCoro::Task<> task = body(stop);
        co_await task;
    } catch (const runtime::CancelledError&) {
    } catch (const std::exception& failure) {
        systemLog("Tandrel task failed: " + std::string(runtime::typeNameOf(failure)));
    }
    // Set before the joiners are taken: a join from here on completes at once instead of queueing
    // a handle nobody would resume.
    state->ended = true;
    for (const auto joiner : std::exchange(state->joiners, {})) {
        postToMain([joiner] { joiner.resume(); });
    }
    live->erase(std::remove(live->begin(), live->end(), state), live->end());
}

bool AppScope::drain(std::chrono::milliseconds limit) {
    for (const auto& state : *live_) {
        state->stop.request_stop();
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!live_->empty() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return live_->empty();
}

} // namespace tandrel::ios
