#pragma once

// The one serial context in which discovery runs, in place of the phone's main thread: every
// operation of the discovery service holds it for its whole body, and the platform session
// delivers its callbacks while holding it, so neither keeps a lock of its own. A wait (a
// resolution in progress) releases it, so other discovery work runs meanwhile, as it would
// between two suspensions on the main thread.
//
// It is a BasicLockable: std::unique_lock<DiscoveryDispatcher> guard(dispatcher). Holding it
// again on the same thread is allowed (a callback that reaches the service re-enters it).
namespace tandrel::device {

class DiscoveryDispatcher {
public:
    virtual ~DiscoveryDispatcher() = default;

    virtual void lock() = 0;
    virtual void unlock() = 0;

protected:
    DiscoveryDispatcher() = default;
    DiscoveryDispatcher(const DiscoveryDispatcher&) = default;
    DiscoveryDispatcher& operator=(const DiscoveryDispatcher&) = default;
};

} // namespace tandrel::device
