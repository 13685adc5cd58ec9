/*
 * Serves a data phase with stateless helpers that work on the channel or plan handed in. Reads go
 * through one filter that turns a peer's Error into an exception, so callers handle only ordinary
 * messages. A breach found locally ends in a throw once the channel has been told and closed, and
 * byte counts of a plan saturate instead of overflowing.
 */
#include "transfer/stream/DataPhase.h"

#include "runtime/CancelledError.h"
#include "transfer/stream/ProtocolViolation.h"
#include "transfer/stream/RemoteTransferError.h"
#include "transfer/stream/TransferCancelled.h"
#include "wire/Error.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace tandrel::transfer {

void rejectTransfer(wire::MessageChannel& channel, const std::string& message, std::stop_token stop) {
    const ProtocolViolation violation(message);
    std::exception_ptr cancelled;
    try {
        channel.send(wire::Error(wire::ErrorCode::PROTOCOL_ERROR), stop);
    } catch (const runtime::CancelledError&) {
        // Kept, not rethrown here, so that the close below still runs.
        cancelled = std::current_exception();
    } catch (const std::exception&) {
        violation.addSuppressed(std::current_exception());
    }
    // Closing takes no stop token: a transfer that is being cancelled still ends its session.
    try {
        channel.close();
    } catch (const std::exception&) {
        violation.addSuppressed(std::current_exception());
    }
    if (cancelled) {
        std::rethrow_exception(cancelled);
    }
    throw violation;
}

namespace {

std::shared_ptr<const wire::Msg> raisingError(std::shared_ptr<const wire::Msg> message) {
    // The cast yields null for a null message as well, which is therefore returned unchanged.
    if (const auto* error = dynamic_cast<const wire::Error*>(message.get())) {
        throw RemoteTransferError(error->code());
    }
    return message;
}

} // namespace

std::shared_ptr<const wire::Msg> receiveTransfer(wire::MessageChannel& channel, std::stop_token stop) {
    return raisingError(channel.receive(std::move(stop)));
}

std::shared_ptr<const wire::Msg> receiveTransferLastWord(wire::MessageChannel& channel, std::stop_token stop) {
    return raisingError(channel.receiveLastWord(std::move(stop)));
}

bool isTransferCancelled(const std::exception_ptr& failure) noexcept {
    if (!failure) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const TransferCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::int64_t planBytes(const wire::TransferEntryState& state) noexcept {
    std::int64_t total = 0;
    const auto add = [&total](std::int64_t bytes) {
        // Negative counts add nothing, so total never falls and the subtraction below cannot
        // overflow.
        const std::int64_t counted = std::max<std::int64_t>(bytes, 0);
        // Compares with the room left because adding first could overflow: with total 5 below the
        // maximum, 10 more exceeds the room and total becomes the maximum, while 3 more is simply
        // added.
        total = counted > std::numeric_limits<std::int64_t>::max() - total ? std::numeric_limits<std::int64_t>::max()
                                                                           : total + counted;
    };
    // A finished entry counts by its result alone; its chunks are not added on top.
    if (const auto& result = state.result()) {
        add(result->bytes());
    } else {
        for (const auto& checkpoint : state.chunks()) {
            add(checkpoint.size());
        }
    }
    return total;
}

std::int64_t planBytes(const std::vector<wire::TransferEntryState>& plan) noexcept {
    std::int64_t total = 0;
    for (const auto& state : plan) {
        const std::int64_t held = planBytes(state);
        total = held > std::numeric_limits<std::int64_t>::max() - total ? std::numeric_limits<std::int64_t>::max()
                                                                        : total + held;
    }
    return total;
}

std::map<std::string_view, const wire::TransferEntryState*>
statesById(const std::vector<wire::TransferEntryState>& plan) {
    std::map<std::string_view, const wire::TransferEntryState*> states;
    for (const auto& state : plan) {
        // emplace leaves a present key alone: for ids a, b, a the map has two entries, and a
        // points to the first element.
        states.emplace(state.entryId(), &state);
    }
    return states;
}

} // namespace tandrel::transfer
