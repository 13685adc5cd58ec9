#pragma once

#include "runtime/Deadline.h"
#include "runtime/StateFlow.h"
#include "runtime/Subscription.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

namespace tandrel::transfer {

// The read-only side of a state flow that its owner alone writes: read, observe and wait, from
// any thread.
template <class T> class FlowView {
public:
    explicit FlowView(runtime::StateFlow<T>& flow) : flow_(&flow) {}

    T value() const { return flow_->value(); }

    runtime::Subscription subscribe(std::function<void(const T&)> callback) const {
        return flow_->subscribe(std::move(callback));
    }

    template <class Predicate>
    std::optional<T> waitFor(Predicate predicate, std::stop_token stop,
                             const runtime::Deadline& deadline = runtime::Deadline::never()) const {
        return flow_->waitFor(std::move(predicate), std::move(stop), deadline);
    }

private:
    runtime::StateFlow<T>* flow_;
};

} // namespace tandrel::transfer
