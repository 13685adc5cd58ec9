#include "desktop/services/OwnThreads.h"

#include <algorithm>
#include <utility>

namespace tandrel::ios {

OwnThreads& OwnThreads::shared() {
    static auto* threads = new OwnThreads();
    return *threads;
}

OwnThreads::~OwnThreads() {
    for (;;) {
        std::map<std::uint64_t, std::thread> left;
        std::vector<std::thread> ended;
        std::stop_source stopping;
        {
            std::lock_guard lock(mutex_);
            stopping = stopping_;
            left.swap(running_);
            ended.swap(finished_);
        }
        // Outside the lock: the stop runs the callbacks the work registered.
        stopping.request_stop();
        if (left.empty() && ended.empty()) {
            return;
        }
        // A thread that ends looks for itself among the running: it is no longer there, so it
        // leaves its handle alone, and joining it here is safe.
        for (auto& [id, thread] : left) {
            thread.join();
        }
        for (auto& thread : ended) {
            thread.join();
        }
    }
}

void OwnThreads::start(std::function<void(std::stop_token)> body) {
    reap();
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++nextId_;
    // Under the lock: the thread's own last step takes it too, so its handle is in place by then.
    running_.emplace(id, std::thread([this, id, token = stopping_.get_token(), body = std::move(body)] {
                         body(token);
                         std::lock_guard ending(mutex_);
                         if (auto found = running_.find(id); found != running_.end()) {
                             finished_.push_back(std::move(found->second));
                             running_.erase(found);
                         }
                         changed_.notify_all();
                     }));
}

bool OwnThreads::stopAndJoin(std::chrono::milliseconds limit) {
    std::vector<std::uint64_t> told;
    std::stop_source stopping;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, thread] : running_) {
            told.push_back(id);
        }
        stopping = std::exchange(stopping_, std::stop_source());
    }
    // Outside the lock: the stop runs the callbacks the work registered, and the threads that end
    // meanwhile take the lock to leave.
    stopping.request_stop();
    bool none = false;
    {
        std::unique_lock lock(mutex_);
        none = changed_.wait_for(lock, limit, [this, &told] {
            return std::none_of(told.begin(), told.end(), [this](std::uint64_t id) { return running_.contains(id); });
        });
    }
    reap();
    return none;
}

void OwnThreads::reap() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(finished_);
    }
    for (auto& thread : ended) {
        thread.join();
    }
}

} // namespace tandrel::ios
