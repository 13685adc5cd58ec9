#pragma once

#include "runtime/Deadline.h"
#include "runtime/StateFlow.h"
#include "transfer/stream/IncomingTransfer.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace tandrel::transfer {

// The read-only side of the request that waits for the user: readable and observable from any
// thread, empty (null) when none waits.
class IncomingView {
public:
    using Flow = runtime::StateFlow<std::shared_ptr<IncomingTransfer>>;

    explicit IncomingView(Flow& flow) : flow_(flow) {}

    std::shared_ptr<IncomingTransfer> value() const { return flow_.value(); }

    runtime::Subscription subscribe(std::function<void(const std::shared_ptr<IncomingTransfer>&)> callback) const {
        return flow_.subscribe(std::move(callback));
    }

    template <class Predicate>
    std::optional<std::shared_ptr<IncomingTransfer>>
    waitFor(Predicate predicate, std::stop_token stop,
            const runtime::Deadline& deadline = runtime::Deadline::never()) const {
        return flow_.waitFor(std::move(predicate), std::move(stop), deadline);
    }

private:
    Flow& flow_;
};

} // namespace tandrel::transfer
