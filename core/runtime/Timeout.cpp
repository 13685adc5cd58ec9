/*
 * Drives one stop source from two sides: a callback on the parent's token, and a thread that waits
 * on the clock until the deadline or the destructor's stop.
 */
#include "runtime/Timeout.h"

#include <condition_variable>
#include <mutex>

namespace tandrel::runtime {

TimeoutWatch::TimeoutWatch(Clock& clock, std::int64_t deadlineMs, std::stop_token parent)
    : forward_(parent, std::function<void()>([this] { limited_.request_stop(); })),
      watcher_([this, &clock, deadlineMs](std::stop_token done) {
          std::mutex mutex;
          std::condition_variable_any cv;
          std::unique_lock lock(mutex);
          if (clock.wait(lock, cv, done, deadlineMs, [] { return false; }) == WaitOutcome::DEADLINE) {
              // Set before the stop, so work that fails because of it already finds expired()
              // true.
              expired_.store(true);
              limited_.request_stop();
          }
      }) {}

TimeoutWatch::~TimeoutWatch() {
    watcher_.request_stop();
    watcher_.join();
}

} // namespace tandrel::runtime
