#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace tandrel::transfer {

// A small bounded pipe from the photo library's callback thread to one reading consumer: the
// producer blocks while `capacity` arrays wait, which is how a slow reader holds the library back.
class PhotoDataPipe {
public:
    explicit PhotoDataPipe(std::int32_t capacity = 4);

    // Blocks while the pipe is full; false (the array dropped) once it is completed or cancelled.
    bool offerBlocking(std::vector<std::uint8_t> bytes);
    // The end: normal with no error; an IOException passes, any other error is wrapped in one.
    void complete(std::exception_ptr error = nullptr);
    // Up to `length` bytes of the current array into `buffer` at `offset`; -1 at the normal end;
    // the completion's error after every array before it. Never spans two arrays.
    std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                      std::stop_token stop = {});
    // Drops what waits; a blocked offer returns false and reads fail as cancelled once the array
    // in hand is used up.
    void cancel();

private:
    enum class State { OPEN, COMPLETED, CANCELLED };

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::vector<std::uint8_t>> chunks_;
    State state_ = State::OPEN;
    std::exception_ptr error_;
    // Touched only by the consumer.
    std::vector<std::uint8_t> pending_;
    std::size_t offset_ = 0;
};

} // namespace tandrel::transfer
