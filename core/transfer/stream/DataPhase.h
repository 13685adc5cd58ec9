#pragma once

#include "wire/Chunk.h"
#include "wire/MessageChannel.h"
#include "wire/Msg.h"
#include "wire/TransferEntryState.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The rules every data phase shares: how an item is cut into chunks, how a side ends an exchange
// whose peer broke the protocol, and how it reads the next message honouring the peer's Error.
namespace tandrel::transfer {

// Every chunk of an item but the last carries exactly this many bytes.
inline constexpr std::int64_t kChunkSize = wire::Chunk::kSize;
// The largest chunk index an item may use; an item never reaches the next one.
inline constexpr std::int32_t kLastChunkIndex = 2'147'483'646;

// The number of chunks of an item of `size` bytes; callers refuse negative sizes first.
constexpr std::int64_t chunkCount(std::int64_t size) noexcept {
    return wire::Chunk::countFor(size);
}

// Sends Error PROTOCOL_ERROR (never the text), closes the channel whatever happens, and throws
// ProtocolViolation(message). A failure to send or close is attached to the violation; a send
// that was cancelled still closes, and the cancellation is thrown in the violation's place.
[[noreturn]] void rejectTransfer(wire::MessageChannel& channel, const std::string& message, std::stop_token stop = {});

// The next message; a peer's Error becomes RemoteTransferError with its code. Bye is returned
// like any other message.
std::shared_ptr<const wire::Msg> receiveTransfer(wire::MessageChannel& channel, std::stop_token stop = {});
// The same for the last word a failed send left (MessageChannel::receiveLastWord).
std::shared_ptr<const wire::Msg> receiveTransferLastWord(wire::MessageChannel& channel, std::stop_token stop = {});

// What a receive plan holds already: the bytes of its finished entries and of the stored chunks of
// the others. Both sides count a resumed transfer from there; a sum past the range stops at its top.
std::int64_t planBytes(const std::vector<wire::TransferEntryState>& plan) noexcept;
// The same for one entry of a plan.
std::int64_t planBytes(const wire::TransferEntryState& state) noexcept;
// A plan's states by their entry ids; of states with one id, the first. Views into `plan`.
std::map<std::string_view, const wire::TransferEntryState*>
statesById(const std::vector<wire::TransferEntryState>& plan);

// Whether the failure is the peer's cancel of the transfer (TransferCancelled).
bool isTransferCancelled(const std::exception_ptr& failure) noexcept;

} // namespace tandrel::transfer
