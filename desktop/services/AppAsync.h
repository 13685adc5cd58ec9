#pragma once

// The app layer's concurrency kit, for every controller of desktop/:
//
// - Controllers keep their fields on the main thread (the Qt application's thread) and change
//   them only there; tasks interleave only at co_await.
// - AppScope::launch starts a task (a QCoro::Task<> coroutine taking its job's stop token) from
//   the main loop and returns its Job at once: cancel(), active(), co_await join().
// - co_await onPool(stop, work) runs blocking core work on the default pool with the same stop
//   token (core calls take a std::stop_token) and resumes on the main thread; a cancelled job
//   fails there with CancelledError once the work has ended. co_await onThread(stop, work) is
//   the same on a thread of its own, for work that lives or waits long: the pool is shared by
//   every such call and has one thread per CPU.
// - co_await mutex.lock(stop) on an AsyncMutex serialises whole operations across suspensions;
//   tryLock() for "only when nothing else runs"; waiting is cancellable.
// - runOnMainAndWait(stop, work) is the one hop from a pool thread back to the main thread for a
//   report that the work must not outrun (progress callbacks); postToMain queues without
//   waiting, for conflated state hops.
//
//     Job job = scope.launch([this](std::stop_token stop) { return send(stop); });
//     QCoro::Task<> Controller::send(std::stop_token stop) {
//         auto locking = operation_.lock(stop);
//         auto guard = co_await locking;
//         auto lookup = onPool(stop, [this] { return store().latestPeer(); });
//         const auto peer = co_await lookup;
//         ...
//     }
//
// Name an awaitable before awaiting it, as above: g++ 12 destroys temporaries of a co_await
// operand (a lambda, a stop token) twice. Pass member coroutines their inputs by value: a coroutine keeps copies of its
// parameters, not of a lambda's captures.

#include "desktop/services/AppScope.h"
#include "desktop/services/AsyncMutex.h"
#include "desktop/services/MainThread.h"
#include "desktop/services/PoolCall.h"
