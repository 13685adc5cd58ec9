/*
 * Passes byte arrays from a producing thread to one reader through a queue under one mutex, with
 * one condition variable announcing changes of queue or state. The reader moves an array out of
 * the queue and then copies from it without the lock. Completion lets the queue drain first, while
 * cancelling empties it at once.
 */
#include "transfer/files/PhotoDataPipe.h"

#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "transfer/files/PhotoFailures.h"

#include <algorithm>
#include <cstring>

namespace tandrel::transfer {

namespace {

constexpr std::int32_t kMaxCapacity = 2'147'483'646;

std::size_t checkedCapacity(std::int32_t capacity) {
    if (capacity < 1 || capacity > kMaxCapacity) {
        throw runtime::ArgumentError("invalid photo pipe capacity");
    }
    return static_cast<std::size_t>(capacity);
}

// Rethrowing is how the type behind an exception_ptr is found; a wrapped error stays reachable as
// the cause.
std::exception_ptr asIoFailure(std::exception_ptr error) {
    if (!error) {
        return nullptr;
    }
    try {
        std::rethrow_exception(error);
    } catch (const IOException&) {
        return error;
    } catch (...) {
        return std::make_exception_ptr(IOException("photo resource read failed", error));
    }
}

} // namespace

PhotoDataPipe::PhotoDataPipe(std::int32_t capacity) : capacity_(checkedCapacity(capacity)) {}

bool PhotoDataPipe::offerBlocking(std::vector<std::uint8_t> bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return state_ != State::OPEN || chunks_.size() < capacity_; });
    if (state_ != State::OPEN) {
        return false;
    }
    chunks_.push_back(std::move(bytes));
    changed_.notify_all();
    return true;
}

void PhotoDataPipe::complete(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    // The first end stands: a later call neither replaces the error nor reopens a cancelled pipe.
    if (state_ == State::OPEN) {
        state_ = State::COMPLETED;
        error_ = asIoFailure(std::move(error));
        changed_.notify_all();
    }
}

void PhotoDataPipe::cancel() {
    std::lock_guard lock(mutex_);
    state_ = State::CANCELLED;
    chunks_.clear();
    error_ = nullptr;
    changed_.notify_all();
}

std::int32_t PhotoDataPipe::read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                                 std::stop_token stop) {
    // Subtracting in 64 bits avoids overflow of offset + length. With 10 bytes, length 8 and
    // offset 3, 10 - 8 = 2 is below 3, so the range is refused.
    if (offset < 0 || length < 0 || static_cast<std::int64_t>(buffer.size()) - length < offset) {
        throw runtime::ArgumentError("invalid photo buffer range");
    }
    if (length == 0) {
        return 0;
    }
    // An empty array leaves `pending_` empty, so the loop fetches another instead of returning 0.
    while (pending_.empty()) {
        std::unique_lock lock(mutex_);
        // A stop request also ends this wait. Queued arrays are checked first, so they come out
        // before any error or end.
        changed_.wait(lock, stop, [&] { return !chunks_.empty() || state_ != State::OPEN; });
        if (!chunks_.empty()) {
            pending_ = std::move(chunks_.front());
            chunks_.pop_front();
            offset_ = 0;
            changed_.notify_all();
            continue;
        }
        if (state_ == State::CANCELLED) {
            throw runtime::CancelledError("photo reader closed");
        }
        if (stop.stop_requested()) {
            throw runtime::CancelledError();
        }
        if (error_) {
            std::rethrow_exception(error_);
        }
        return -1;
    }
    // An array of 10 bytes read with length 4 gives 4, 4 and 2.
    const auto n = std::min(pending_.size() - offset_, static_cast<std::size_t>(length));
    std::memcpy(buffer.data() + offset, pending_.data() + offset_, n);
    offset_ += n;
    if (offset_ == pending_.size()) {
        pending_.clear();
        offset_ = 0;
    }
    return static_cast<std::int32_t>(n);
}

} // namespace tandrel::transfer
