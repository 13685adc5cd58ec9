#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace tandrel::ui {

// Hands values from any thread to a receiver's thread, keeping only the latest: a burst of posts
// costs one queued hop, and the receiver sees the last value. Nothing runs once the receiver is
// gone, so the hop must live no longer than the receiver.
template <typename T> class LatestValueHop {
public:
    LatestValueHop(QObject* receiver, std::function<void(T)> apply) : receiver_(receiver), apply_(std::move(apply)) {}

    LatestValueHop(const LatestValueHop&) = delete;
    LatestValueHop& operator=(const LatestValueHop&) = delete;

    void post(T value) {
        {
            const std::lock_guard lock(mutex_);
            pending_ = std::move(value);
            if (queued_) {
                return;
            }
            queued_ = true;
        }
        QMetaObject::invokeMethod(
            receiver_, [this] { drain(); }, Qt::QueuedConnection);
    }

private:
    void drain() {
        std::optional<T> value;
        {
            const std::lock_guard lock(mutex_);
            value = std::exchange(pending_, std::nullopt);
            queued_ = false;
        }
        // Applied outside the lock: the receiver may publish again from its handlers.
        if (value) {
            apply_(std::move(*value));
        }
    }

    QObject* receiver_;
    std::function<void(T)> apply_;
    std::mutex mutex_;
    std::optional<T> pending_;
    bool queued_ = false;
};

} // namespace tandrel::ui
