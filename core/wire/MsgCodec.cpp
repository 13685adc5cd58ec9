/*
 * Encoding and decoding both start by looking up the message's type code in one fixed table, whose
 * row supplies the field guide, the writer and the reader for that type. Encoding puts down the
 * type byte and lets the row's writer add the body, while a Chunk goes to encodeChunk instead.
 * Decoding checks the length and type, scans the body, offers a Chunk to the fast path, and runs
 * the row's reader when the message is no Chunk or the fast path declines.
 */
#include "wire/MsgCodec.h"

#include "wire/AssetAbort.h"
#include "wire/AssetEnd.h"
#include "wire/AssetResult.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/ChunkFastPath.h"
#include "wire/Error.h"
#include "wire/FieldTable.h"
#include "wire/Hello.h"
#include "wire/HelloAck.h"
#include "wire/KeepAlive.h"
#include "wire/Offer.h"
#include "wire/OfferReply.h"
#include "wire/PairAccept.h"
#include "wire/PairRequest.h"
#include "wire/TransferAccepted.h"
#include "wire/TransferCancel.h"
#include "wire/TransferEntryAbort.h"
#include "wire/TransferFinished.h"
#include "wire/TransferReady.h"
#include "wire/TransferRejected.h"
#include "wire/TransferRequest.h"
#include "wire/TransferResumeReply.h"
#include "wire/TransferResumeRequest.h"
#include "wire/WireException.h"

#include <array>
#include <cstdio>
#include <string>

namespace tandrel::wire {

namespace {

// One row of the codec's table: a message type and the three uses of its field table.
struct MessageCoder {
    std::uint8_t code;
    const Guide& (*guide)();
    void (*write)(CborWriter& out, const Msg& message);
    std::shared_ptr<const Msg> (*read)(CborReader& in);
};

// The lambdas capture nothing, so they convert to plain function pointers and a row can be
// constexpr. The cast to a reference throws std::bad_cast if an object reports M's type code
// without being an M.
template <class M> constexpr MessageCoder coderOf() {
    return {
        M::kTypeCode,
        &recordGuide<M>,
        [](CborWriter& out, const Msg& message) { writeRecord(out, dynamic_cast<const M&>(message)); },
        [](CborReader& in) -> std::shared_ptr<const Msg> {
            // A type with instance() has one shared object, so nothing is built. Its body is still
            // read, because decode calls expectEnd on the same reader afterwards.
            if constexpr (requires { M::instance(); }) {
                readFieldValues<M>(in);
                return M::instance();
            } else {
                return std::make_shared<const M>(readRecord<M>(in));
            }
        },
    };
}

// The closed family of messages: a new message type is one more row.
constexpr std::array kMessages = {
    coderOf<Hello>(),
    coderOf<HelloAck>(),
    coderOf<PairRequest>(),
    coderOf<PairAccept>(),
    coderOf<Offer>(),
    coderOf<OfferReply>(),
    coderOf<Chunk>(),
    coderOf<AssetEnd>(),
    coderOf<AssetAbort>(),
    coderOf<AssetResult>(),
    coderOf<KeepAlive>(),
    coderOf<Bye>(),
    coderOf<Error>(),
    coderOf<TransferRequest>(),
    coderOf<TransferAccepted>(),
    coderOf<TransferRejected>(),
    coderOf<TransferCancel>(),
    coderOf<TransferReady>(),
    coderOf<TransferFinished>(),
    coderOf<TransferEntryAbort>(),
    coderOf<TransferResumeRequest>(),
    coderOf<TransferResumeReply>(),
};

const MessageCoder* coderFor(std::uint8_t code) noexcept {
    // One slot for each value a byte can take, so the lookup needs no bounds check. Codes without
    // a row stay null, which callers must test; if two rows had the same code, the later one would
    // win.
    static const auto byCode = [] {
        std::array<const MessageCoder*, 256> table{};
        for (const MessageCoder& coder : kMessages) {
            table[coder.code] = &coder;
        }
        return table;
    }();
    return byCode[code];
}

std::string lowerHex(std::uint8_t code) {
    // Room for two digits and the terminator, as a byte is at most "ff". There is no padding: 0x05
    // gives "5".
    char digits[3];
    std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(code));
    return digits;
}

} // namespace

const MsgCodec& MsgCodec::instance() noexcept {
    static const MsgCodec codec;
    return codec;
}

std::vector<std::uint8_t> MsgCodec::encode(const Msg& message) const {
    std::vector<std::uint8_t> bytes;
    encode(message, bytes);
    return bytes;
}

void MsgCodec::encode(const Msg& message, std::vector<std::uint8_t>& out) const {
    const MessageCoder* coder = coderFor(message.typeCode());
    if (coder == nullptr) {
        throw runtime::ArgumentError("message type is not in the codec table");
    }
    try {
        // The one large message never goes through the general writer.
        if (message.typeCode() == Chunk::kTypeCode) {
            encodeChunk(dynamic_cast<const Chunk&>(message), out);
            return;
        }
        // Drops the old contents but keeps the capacity, and leaves the type byte in front of the
        // body.
        out.assign(1, message.typeCode());
        CborWriter writer(out);
        coder->write(writer, message);
    } catch (...) {
        // The writer refuses a text only after the bytes before it are written: none may remain.
        out.clear();
        throw;
    }
}

std::size_t MsgCodec::encodedSize(const Msg& message) const {
    const MessageCoder* coder = coderFor(message.typeCode());
    if (coder == nullptr) {
        throw runtime::ArgumentError("message type is not in the codec table");
    }
    if (message.typeCode() == Chunk::kTypeCode) {
        // Its fast path writes a layout of its own; a chunk is never counted ahead of sending.
        return encode(message).size();
    }
    // A writer made without a buffer only counts. It sees the body alone, so the type byte is
    // added below: a body of 10 bytes gives 11.
    CborWriter counter;
    coder->write(counter, message);
    return 1 + counter.counted();
}

std::shared_ptr<const Msg> MsgCodec::decode(std::span<const std::uint8_t> bytes) const {
    return decode(bytes, [bytes] { return decodeChunk(bytes); });
}

std::shared_ptr<const Msg> MsgCodec::decode(LogicalFraming::Joined& joined) const {
    auto& bytes = joined.message;
    // Overwrites the range's place inside the message without resizing it, so the message must
    // already have that room: a range of 100 bytes at offset 40 fills bytes 40 to 139.
    const auto putBack = [&] {
        std::copy(joined.apart->begin(), joined.apart->end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(joined.apartAt));
    };
    if (!joined.apart) {
        return decode(bytes);
    }
    // The size is tested first so that bytes[0] is never read from an empty vector. Other types
    // have no fast path here, so their bytes must be whole before the scan.
    if (bytes.size() < 2 || bytes[0] != Chunk::kTypeCode) {
        putBack();
        return decode(bytes);
    }
    // The range held apart is the content of the payload's byte string, which the scan skips: the
    // message is checked exactly as a whole one would be, and the range is put back only for the
    // general reader.
    return decode(bytes, [&]() -> std::shared_ptr<const Chunk> {
        if (auto chunk = decodeChunk(bytes, joined.apartAt, *joined.apart)) {
            return chunk;
        }
        // The span held by the shared decode views this same vector, and the copy does not
        // reallocate it, so the general reader sees the restored bytes. This relies on a declining
        // decodeChunk leaving the range intact.
        putBack();
        return nullptr;
    });
}

std::shared_ptr<const Msg> MsgCodec::decode(std::span<const std::uint8_t> bytes,
                                            const std::function<std::shared_ptr<const Chunk>()>& fastChunk) const {
    if (bytes.size() < 2) {
        throw WireException(ErrorCode::PROTOCOL_ERROR, "message too short: " + std::to_string(bytes.size()) + " bytes");
    }
    const std::uint8_t code = bytes[0];
    const MessageCoder* coder = coderFor(code);
    if (coder == nullptr) {
        throw WireException(ErrorCode::PROTOCOL_ERROR, "unknown message type 0x" + lowerHex(code));
    }
    // Runs before either chunk path or the general reader, so both work on a body already checked
    // against the guide. Offset 1 skips the type byte.
    BodyScanner(bytes, 1).scanItem(0, &coder->guide());
    try {
        if (code == Chunk::kTypeCode) {
            if (auto chunk = fastChunk()) {
                return chunk;
            }
        }
        CborReader in(bytes, 1);
        auto message = coder->read(in);
        // Bytes left over after the body make the message malformed.
        in.expectEnd();
        return message;
    } catch (const WireException&) {
        // Caught ahead of the general handler, so the exception keeps its own code and text and is
        // not wrapped a second time.
        throw;
    } catch (const runtime::Failure& failure) {
        const std::string reason = failure.message().empty() ? "null" : failure.message();
        throw WireException(ErrorCode::PROTOCOL_ERROR, "malformed body for type 0x" + lowerHex(code) + ": " + reason,
                            std::current_exception());
    }
}

} // namespace tandrel::wire
