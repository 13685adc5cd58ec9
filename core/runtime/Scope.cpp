#include "runtime/Scope.h"

#include "runtime/CancelledError.h"
#include "runtime/Failure.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tandrel::runtime {

// Tasks hold the core, not the scope, so a scope destroyed from one of its own tasks leaves that
// task valid state to finish in.
struct Scope::Core {
    explicit Core(FailureHandler handler) : onFailure(std::move(handler)) {}

    void run(std::uint64_t id, const std::shared_ptr<Task::State>& state,
             const std::function<void(std::stop_token)>& body, std::stop_token stop);
    bool isOwnThread() const;
    // Takes the threads of ended tasks out of `threads`; the caller joins them unlocked.
    std::vector<std::jthread> takeFinished();

    FailureHandler onFailure;
    mutable std::mutex mutex;
    std::condition_variable joined;
    bool closed = false;
    std::uint64_t nextId = 0;
    // Every thread not yet taken for a join, running or ended.
    std::map<std::uint64_t, std::jthread> threads;
    std::vector<std::uint64_t> finished;
    // Threads that a close() has taken and not yet joined.
    std::size_t joining = 0;
};

namespace {
thread_local const void* currentScope = nullptr;
} // namespace

void Scope::Core::run(std::uint64_t id, const std::shared_ptr<Task::State>& state,
                      const std::function<void(std::stop_token)>& body, std::stop_token stop) {
    currentScope = this;
    {
        std::lock_guard lock(state->mutex);
        state->thread = std::this_thread::get_id();
    }
    std::exception_ptr failure;
    try {
        body(stop);
    } catch (const CancelledError&) {
        if (!stop.stop_requested()) {
            failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && onFailure) {
        onFailure(failure);
    }
    state->finish();
    std::lock_guard lock(mutex);
    finished.push_back(id);
}

bool Scope::Core::isOwnThread() const {
    return currentScope == this;
}

std::vector<std::jthread> Scope::Core::takeFinished() {
    std::vector<std::jthread> ended;
    for (const std::uint64_t id : finished) {
        auto node = threads.extract(id);
        if (node) {
            ended.push_back(std::move(node.mapped()));
        }
    }
    finished.clear();
    return ended;
}

Scope::Scope(FailureHandler onFailure) : core_(std::make_shared<Core>(std::move(onFailure))) {}

Scope::~Scope() {
    close();
    if (!core_->isOwnThread()) {
        return;
    }
    std::vector<std::jthread> rest;
    {
        std::lock_guard lock(core_->mutex);
        for (auto& [id, thread] : core_->threads) {
            rest.push_back(std::move(thread));
        }
        core_->threads.clear();
    }
    for (auto& thread : rest) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

Task Scope::launch(std::function<void(std::stop_token)> body) {
    auto state = std::make_shared<Task::State>();
    std::vector<std::jthread> ended;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->closed) {
            throw StateError("scope is closed");
        }
        ended = core_->takeFinished();
        const std::uint64_t id = ++core_->nextId;
        // The new thread takes `mutex` only when it ends, after it has been recorded here.
        std::jthread thread([core = core_, id, state, body = std::move(body)](std::stop_token stop) {
            core->run(id, state, body, std::move(stop));
        });
        state->stop = thread.get_stop_source();
        core_->threads.emplace(id, std::move(thread));
    }
    for (auto& thread : ended) {
        thread.join();
    }
    return Task(std::move(state));
}

void Scope::close() {
    std::vector<std::jthread> taken;
    const bool ownThread = core_->isOwnThread();
    {
        std::lock_guard lock(core_->mutex);
        core_->closed = true;
        for (auto& [id, thread] : core_->threads) {
            thread.request_stop();
        }
        if (ownThread) {
            return;
        }
        for (auto& [id, thread] : core_->threads) {
            taken.push_back(std::move(thread));
        }
        core_->threads.clear();
        core_->finished.clear();
        core_->joining += taken.size();
    }
    for (auto& thread : taken) {
        thread.join();
    }
    std::unique_lock lock(core_->mutex);
    core_->joining -= taken.size();
    core_->joined.notify_all();
    // A concurrent close() may still be joining threads that it took first.
    core_->joined.wait(lock, [this] { return core_->joining == 0; });
}

bool Scope::closed() const {
    std::lock_guard lock(core_->mutex);
    return core_->closed;
}

} // namespace tandrel::runtime
