/*
 * Builds fixed messages with known field values and pairs each with a comparison bound to its
 * concrete type, so a test can send one through the codec and judge the decoded result through a
 * plain Msg reference. The example helpers nest: the entry goes into the manifest, and manifest
 * and binding share the transfer id t1. MessagesTest.cpp pins these values again as raw bytes and
 * as Python text, so a changed field or a changed order in everyMessageType has to be carried over
 * there.
 */
#pragma once

#include "WireTestSupport.h"
#include "transfer/model/TransferManifest.h"
#include "wire/AssetAbort.h"
#include "wire/AssetEnd.h"
#include "wire/AssetResult.h"
#include "wire/Bye.h"
#include "wire/Chunk.h"
#include "wire/Error.h"
#include "wire/Hello.h"
#include "wire/HelloAck.h"
#include "wire/KeepAlive.h"
#include "wire/MsgCodec.h"
#include "wire/Offer.h"
#include "wire/OfferReply.h"
#include "wire/PairAccept.h"
#include "wire/PairRequest.h"
#include "wire/TransferAccepted.h"
#include "wire/TransferBinding.h"
#include "wire/TransferCancel.h"
#include "wire/TransferEntryAbort.h"
#include "wire/TransferFinished.h"
#include "wire/TransferReady.h"
#include "wire/TransferRejected.h"
#include "wire/TransferRequest.h"
#include "wire/TransferResumeReply.h"
#include "wire/TransferResumeRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Shared values of the message tests: the worked example of the transfer binding and one sample
// of every message type.
namespace tandrel::wire::test {

using transfer::TransferContentKind;
using transfer::TransferEntry;
using transfer::TransferFailure;
using transfer::TransferItemResult;
using transfer::TransferItemStatus;
using transfer::TransferManifest;
using transfer::TransferRejection;

// The digest of the example request below, as published with it.
inline const std::string kExampleDigest = "24cda8e615f8af49821b06b8849fe180ce35b465ef2f391cd7c9c16c874696be";

inline TransferEntry exampleEntry() {
    return TransferEntry("e0", "a.txt", TransferContentKind::FILE, 5, "text/plain");
}

inline TransferManifest exampleManifest() {
    return TransferManifest("t1", {"e0"}, {exampleEntry()});
}

inline TransferBinding exampleBinding() {
    return TransferBinding("t1", kExampleDigest);
}

inline std::vector<std::uint8_t> encode(const Msg& message) {
    return MsgCodec::instance().encode(message);
}

inline std::shared_ptr<const Msg> decode(const std::vector<std::uint8_t>& bytes) {
    return MsgCodec::instance().decode(bytes);
}

// One message of each type, with a comparison that knows its exact type.
struct Sample {
    std::string name;
    std::shared_ptr<const Msg> message;
    // Takes the base type, so a decoded message of the wrong type compares unequal rather than
    // failing to compile.
    std::function<bool(const Msg&)> equalsOriginal;
};

// The lambda holds its own shared_ptr, so the original lives as long as the comparison does, and
// copies of a Sample share one message.
template <class M> Sample sampleOf(std::string name, std::shared_ptr<const M> message) {
    return {std::move(name), message, [message](const Msg& other) {
                if constexpr (requires { M::instance(); }) {
                    return &other == message.get(); // a singleton decodes to its one instance
                } else {
                    // The pointer cast gives null for another type, so the null test must come
                    // before the dereference.
                    const auto* same = dynamic_cast<const M*>(&other);
                    return same != nullptr && *same == *message;
                }
            }};
}

// Wraps a message given by value. The call resolves to the overload above because that one is more
// specialised for a shared_ptr. Singletons must go there directly, since a copy would have a new
// address and fail the address comparison.
template <class M> Sample sampleOf(std::string name, M message) {
    return sampleOf(std::move(name), std::make_shared<const M>(std::move(message)));
}

// Gives 32 distinct bytes, 0xA0 up to 0xBF, so a shifted or reordered digest shows up where one
// repeated byte would hide it.
inline std::vector<std::uint8_t> digestBytes() {
    std::vector<std::uint8_t> digest(32);
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return digest;
}

// Indexes 0 and 2 rise with a gap, which the ordering rule allows. 8'388'608 is the largest size a
// checkpoint accepts, and both digests are 64 lower-case hex digits.
inline TransferEntryState resumableState() {
    return TransferEntryState("e0", {TransferChunkCheckpoint(0, 8'388'608, std::string(64, 'a')),
                                     TransferChunkCheckpoint(2, 17, std::string(64, '0'))});
}

inline TransferItemResult verifiedResult() {
    return TransferItemResult("e0", TransferItemStatus::VERIFIED, 5, "t1/a.txt");
}

// An entry state refuses a result whose id differs from its own, so this one belongs in a state
// for e1.
inline TransferItemResult failedResult() {
    return TransferItemResult("e1", TransferItemStatus::FAILED, 0, std::nullopt, TransferFailure::NO_SPACE);
}

// The 22 message types, in type-code order.
inline std::vector<Sample> everyMessageType() {
    const std::vector<std::uint8_t> key(32, 0x42);
    // Tests match this list by position with type codes and Python texts, so a new type needs the
    // same place in all three. Decisions a, b and c carry a one-byte bitmap, no bitmap and an
    // empty one, which must stay distinct. In AssetEnd, 5'000'000'000 bytes in pieces of 8'388'608
    // come to about 596.05, hence 597 chunks.
    return {
        sampleOf("Hello", Hello({1, 2})),
        sampleOf("HelloAck", HelloAck(2)),
        sampleOf("PairRequest", PairRequest(key, "Ayşe'nin telefonu")),
        sampleOf("PairAccept", PairAccept({}, "")),
        sampleOf("Offer", Offer({AssetMeta("id/1/a.jpg", "a.jpg", std::nullopt, 1'700'000'000'000, "id"),
                                 AssetMeta("k", "", -1, -5, std::nullopt)})),
        sampleOf("OfferReply", OfferReply({Decision("a", DecisionKind::RESUME, std::vector<std::uint8_t>{0x05}),
                                           Decision("b", DecisionKind::NEW),
                                           Decision("c", DecisionKind::SKIP, std::vector<std::uint8_t>{}),
                                           Decision("d", DecisionKind::REJECT_NO_SPACE)})),
        sampleOf("Chunk", Chunk("e0", 3, {1, 2, 3}, digestBytes())),
        sampleOf("AssetEnd", AssetEnd("e0", 5'000'000'000, 597, digestBytes())),
        sampleOf("AssetAbort", AssetAbort("e0")),
        sampleOf("AssetResult", AssetResult("e0", AssetStatus::CORRUPT)),
        sampleOf("KeepAlive", KeepAlive::instance()),
        sampleOf("Bye", Bye::instance()),
        sampleOf("Error", Error(ErrorCode::TOO_LARGE, "detail")),
        sampleOf("TransferRequest", TransferRequest(exampleManifest())),
        sampleOf("TransferAccepted", TransferAccepted(exampleBinding())),
        sampleOf("TransferRejected", TransferRejected(exampleBinding(), TransferRejection::UNSUPPORTED_CONTENT)),
        sampleOf("TransferCancel", TransferCancel(exampleBinding())),
        sampleOf("TransferReady",
                 TransferReady(exampleBinding(), {resumableState(), TransferEntryState("e1", failedResult())})),
        sampleOf("TransferFinished", TransferFinished(exampleBinding(), {verifiedResult(), failedResult()})),
        sampleOf("TransferEntryAbort", TransferEntryAbort("e0", TransferFailure::SOURCE_CHANGED)),
        sampleOf("TransferResumeRequest", TransferResumeRequest(exampleBinding())),
        sampleOf("TransferResumeReply", TransferResumeReply(exampleBinding(), TransferRejection::BUSY)),
    };
}

} // namespace tandrel::wire::test
