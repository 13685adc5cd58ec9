// The message codec over every type: the first byte picks the type. A refusal is the codec's own
// WireException; an accepted message encodes without refusal to bytes that decode to a message
// of the same type encoding to the very same bytes. No decode holds more than a bounded multiple
// of its message (fuzz/DecodePeak.h). No accepted message carries a failure that only this device
// sets.
#include "DecodePeak.h"
#include "FuzzCheck.h"
#include "wire/MsgCodec.h"
#include "wire/TransferEntryAbort.h"
#include "wire/TransferFinished.h"
#include "wire/TransferReady.h"
#include "wire/WireException.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using tandrel::wire::Msg;
using tandrel::wire::MsgCodec;
using tandrel::wire::WireException;

namespace {

bool travels(const std::vector<tandrel::transfer::TransferItemResult>& results) {
    for (const auto& result : results) {
        if (result.failure() && !tandrel::transfer::travels(*result.failure())) {
            return false;
        }
    }
    return true;
}

// Whether every failure the message carries is one a peer may send.
bool onlyTravellingFailures(const Msg& message) {
    if (const auto* abort = dynamic_cast<const tandrel::wire::TransferEntryAbort*>(&message)) {
        return tandrel::transfer::travels(abort->reason());
    }
    if (const auto* finished = dynamic_cast<const tandrel::wire::TransferFinished*>(&message)) {
        return travels(finished->items());
    }
    if (const auto* ready = dynamic_cast<const tandrel::wire::TransferReady*>(&message)) {
        for (const auto& state : ready->items()) {
            if (!travels(state.completed())) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MsgCodec& codec = MsgCodec::instance();
    std::shared_ptr<const Msg> message;
    try {
        message = tandrel::fuzz::DecodePeak::decode(tandrel::fuzz::bytesOf(data, size));
    } catch (const WireException&) {
        return 0;
    } catch (const tandrel::runtime::Failure& other) {
        tandrel::fuzz::unexpected("decode", other);
    }
    tandrel::fuzz::require(message != nullptr, "an accepted message exists");
    tandrel::fuzz::require(message->typeCode() == data[0], "a message keeps the type it was sent as");
    tandrel::fuzz::require(onlyTravellingFailures(*message), "no peer sends a failure that only this device sets");
    try {
        const std::vector<std::uint8_t> encoded = codec.encode(*message);
        const auto again = codec.decode(encoded);
        tandrel::fuzz::require(again->typeCode() == message->typeCode(), "a re-read message keeps its type");
        tandrel::fuzz::require(codec.encode(*again) == encoded, "encoding is stable across a decode");
        // The reusable-buffer form writes the same bytes over whatever the buffer held.
        std::vector<std::uint8_t> reused(data, data + size);
        codec.encode(*again, reused);
        tandrel::fuzz::require(reused == encoded, "encoding into a used buffer gives the same bytes");
    } catch (const tandrel::runtime::Failure& failure) {
        tandrel::fuzz::unexpected("re-encoding an accepted message", failure);
    }
    return 0;
}
