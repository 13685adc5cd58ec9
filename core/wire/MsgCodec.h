#pragma once

#include "wire/BodyScanner.h"
#include "wire/LogicalFraming.h"
#include "wire/Msg.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tandrel::wire {

class Chunk;

// Turns a message into its type byte and CBOR body, and such bytes back into a message. Decoding
// never hands received bytes straight to the reader: the body is scanned first, guided by the
// message type's field table. A Chunk is written, and in its usual layout read, by the chunk fast
// path (wire/ChunkFastPath.h), so its payload never passes through the general writer or reader.
// Every refusal is a WireException:
//   "message too short: N bytes", "unknown message type 0x..", "malformed body: <reason>" from
//   the scanner, and "malformed body for type 0x..: <reason>" for every reading failure and every
//   failed record check (the failure is kept as the cause).
// Holds only fixed configuration; any thread may call it at any time.
class MsgCodec {
public:
    using BodyScanner = wire::BodyScanner;

    static const MsgCodec& instance() noexcept;

    // A fresh array: the type byte followed by the body. Deterministic: equal messages give equal
    // bytes. Refuses a text that the text rule refuses.
    std::vector<std::uint8_t> encode(const Msg& message) const;

    // The same bytes into `out`, replacing its contents and keeping its capacity, so a sender that
    // reuses one buffer allocates nothing per message in the steady state. A refused message
    // leaves `out` empty, never holding part of it.
    void encode(const Msg& message, std::vector<std::uint8_t>& out) const;

    // The length of encode's bytes, counted without making them: what LogicalFraming holds
    // against its limit. Refuses what encode refuses.
    std::size_t encodedSize(const Msg& message) const;

    // The message that the bytes hold, of its exact type; byte arrays in it are copies.
    std::shared_ptr<const Msg> decode(std::span<const std::uint8_t> bytes) const;
    // The same for a message joined with a range held apart: a chunk whose payload is exactly that
    // range takes its storage as its data; anything else is decoded once the range is put back.
    std::shared_ptr<const Msg> decode(LogicalFraming::Joined& joined) const;

private:
    MsgCodec() = default;

    // What every decode does: the length, the type and the scan, then the chunk fast path that
    // `fastChunk` reads (declining with none), else the general reader.
    std::shared_ptr<const Msg> decode(std::span<const std::uint8_t> bytes,
                                      const std::function<std::shared_ptr<const Chunk>()>& fastChunk) const;
};

} // namespace tandrel::wire
