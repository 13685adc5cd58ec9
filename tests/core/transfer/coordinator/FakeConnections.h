#pragma once

#include "core/session/SecuredLink.h"

#include "runtime/CancelledError.h"
#include "runtime/OneShot.h"
#include "session/StoreTrust.h"
#include "transfer/coordinator/TransferConnections.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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
                     const session::KnownKey&, std::stop_token stop) override {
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

// A peer whose side of each session the test scripts message by message: every open hands out
// the near end of a loopback session, trusted as `peer` of `store`, and keeps the far end.
class ScriptedPeer {
public:
    FakeConnections::Open opener(store::Store& store, store::Peer peer) {
        return [this, &store, peer](const store::Peer&, const device::ConnectionTarget&, std::stop_token) {
            auto pair = session::testing::sessionPair();
            pair.initiator->bindTrust(session::storeTrust(store, peer));
            std::lock_guard lock(mutex_);
            farEnds_.push_back(std::move(pair.responder));
            arrived_.notify_all();
            return std::move(pair.initiator);
        };
    }

    // The far end of the next session opened, once there is one (ten seconds at most).
    std::unique_ptr<session::SecureSession> next() {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, std::chrono::seconds(10), [this] { return !farEnds_.empty(); })) {
            ADD_FAILURE() << "no session was opened";
            return nullptr;
        }
        auto farEnd = std::move(farEnds_.front());
        farEnds_.pop_front();
        return farEnd;
    }

    // Reads from a far end until the near end has closed the session; false if it never did.
    static bool awaitClosed(session::SecureSession& farEnd) {
        for (int message = 0; message < 16; ++message) {
            try {
                farEnd.receive();
            } catch (const session::TransportException&) {
                return true;
            } catch (const runtime::StateError&) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::unique_ptr<session::SecureSession>> farEnds_;
};

} // namespace tandrel::transfer::test
