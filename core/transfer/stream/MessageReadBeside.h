#pragma once

#include "runtime/WakeSignal.h"
#include "wire/MessageChannel.h"
#include "wire/Msg.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// The receiver's read of the next message, done on a thread of its own while the receiving thread
// goes on with other work, counting the chunks whose checks end meanwhile. One thread does every
// read it is given: the storage a channel takes for a message (8 MiB for a chunk) keeps coming from
// one place, as it did while the receiving thread read.
namespace tandrel::transfer {

class MessageReadBeside {
public:
    // `arrived` is notified as each read ends.
    MessageReadBeside(wire::MessageChannel& channel, std::stop_token stop, runtime::WakeSignal& arrived);
    MessageReadBeside(const MessageReadBeside&) = delete;
    MessageReadBeside& operator=(const MessageReadBeside&) = delete;
    // Waits for the read under way, if any; the caller ends it first by closing the channel.
    ~MessageReadBeside();

    // Starts reading the next message; the one before must have been taken.
    void start();
    // Whether the read has ended, with its message or its failure.
    bool arrived() const;
    // Waits for the message; throws how the read failed (a peer's Error as RemoteTransferError).
    std::shared_ptr<const wire::Msg> take();

private:
    void serve(const std::stop_token& ending);

    wire::MessageChannel& channel_;
    const std::stop_token stop_;
    runtime::WakeSignal& arrived_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool requested_ = false; // guarded by mutex_
    bool ended_ = false;     // guarded by mutex_
    std::shared_ptr<const wire::Msg> message_;
    std::exception_ptr failure_;
    std::jthread thread_; // last: it uses everything above
};

} // namespace tandrel::transfer
