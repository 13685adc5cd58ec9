#pragma once

#include "wire/Msg.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <stop_token>

namespace tandrel::wire {

// Carries whole messages between two devices; the data protocols read and write their exchanges
// through it. Implemented by the secure session and by an approved transfer's checked channel.
class MessageChannel {
public:
    virtual ~MessageChannel() = default;

    // Returns once the message is written. A failure (a lost connection, a triggered stop token)
    // is raised; the caller ends its exchange.
    virtual void send(const Msg& message, std::stop_token stop = {}) = 0;

    // The next message. A peer's Error comes back like any other message, for the caller to turn
    // into a failure with its code; failures of the connection are raised.
    virtual std::shared_ptr<const Msg> receive(std::stop_token stop = {}) = 0;

    // After a send failed on a connection the peer broke: the message it sent before the break
    // (its cancel, just before it closed), when one arrived whole and no read has taken it. Raises
    // how the connection ended when there is none; a channel that keeps nothing for this raises
    // at once.
    virtual std::shared_ptr<const Msg> receiveLastWord(std::stop_token stop = {}) {
        (void)stop;
        throw std::runtime_error("no last word is kept");
    }

    // Ends the channel. After a protocol violation the caller first sends Error PROTOCOL_ERROR,
    // then closes; a failure while closing is attached to the violation, never put in its place.
    virtual void close() = 0;

    // How far what this side sent has got: `written` bytes went out in all, and the peer's
    // transport acknowledged taking the first `acknowledged` of them. The figures count from an
    // arbitrary start; only where one stands against the other tells anything. A channel that
    // cannot tell counts everything written as taken.
    struct Delivery {
        std::int64_t written = 0;
        std::int64_t acknowledged = 0;
    };
    virtual Delivery delivery() noexcept { return {}; }

protected:
    MessageChannel() = default;
    MessageChannel(const MessageChannel&) = default;
    MessageChannel& operator=(const MessageChannel&) = default;
};

} // namespace tandrel::wire
