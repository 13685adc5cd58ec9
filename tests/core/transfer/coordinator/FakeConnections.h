#pragma once

#include "runtime/CancelledError.h"
#include "runtime/OneShot.h"
#include "transfer/coordinator/TransferConnections.h"

#include <functional>
#include <mutex>
#include <vector>

namespace tandrel::transfer::test {

// Connections that do what the test scripts. By default a device never answers: pairing and
// opening wait until they are cancelled.
class FakeConnections final : public TransferConnections {
public:
    using Pair =
        std::function<store::Peer(const device::ConnectionTarget&, const session::CodeComparison&, std::stop_token)>;
    using Open = std::function<std::unique_ptr<session::SecureSession>(
        const store::Peer&, const device::ConnectionTarget&, std::stop_token)>;

    store::Peer pair(const device::ConnectionTarget& target, const session::CodeComparison& compare,
                     std::stop_token stop) override {
        if (const auto handler = record(pairTargets_, target, onPair)) {
            return handler(target, compare, stop);
        }
        hang(stop);
    }

    std::unique_ptr<session::SecureSession> open(const store::Peer& peer, const device::ConnectionTarget& target,
                                                 std::stop_token stop) override {
        if (const auto handler = record(openTargets_, target, onOpen)) {
            return handler(peer, target, stop);
        }
        hang(stop);
    }

    void setPair(Pair handler) {
        std::lock_guard lock(mutex_);
        onPair = std::move(handler);
    }
    void setOpen(Open handler) {
        std::lock_guard lock(mutex_);
        onOpen = std::move(handler);
    }
    std::vector<device::ConnectionTarget> opened() {
        std::lock_guard lock(mutex_);
        return openTargets_;
    }
    std::vector<device::ConnectionTarget> paired() {
        std::lock_guard lock(mutex_);
        return pairTargets_;
    }

private:
    // Notes the call and returns its handler as it is now.
    template <class Handler>
    Handler record(std::vector<device::ConnectionTarget>& calls, const device::ConnectionTarget& target,
                   const Handler& handler) {
        std::lock_guard lock(mutex_);
        calls.push_back(target);
        return handler;
    }

    [[noreturn]] static void hang(std::stop_token stop) {
        runtime::OneShot<void> never;
        never.wait(std::move(stop));
        throw runtime::CancelledError();
    }

    std::mutex mutex_;
    Pair onPair;
    Open onOpen;
    std::vector<device::ConnectionTarget> pairTargets_;
    std::vector<device::ConnectionTarget> openTargets_;
};

// A connection failure of the given type, as a handler.
template <class Failure, class... Args> FakeConnections::Open failingOpen(Args... args) {
    return [=](const store::Peer&, const device::ConnectionTarget&,
               std::stop_token) -> std::unique_ptr<session::SecureSession> { throw Failure(args...); };
}

} // namespace tandrel::transfer::test
