#include "transfer/stream/RequestTooLarge.h"

#include "wire/Cbor.h"
#include "wire/CborWriter.h"
#include "wire/LogicalFraming.h"
#include "wire/MsgCodec.h"
#include "wire/TransferFinished.h"
#include "wire/TransferRequest.h"

#include <limits>
#include <string>
#include <vector>

namespace tandrel::transfer {

namespace {

constexpr std::size_t kDigestTextLength = 64; // a binding's digest, in hexadecimal

std::size_t listHeadSize(std::size_t count) {
    wire::CborWriter counter;
    counter.head(wire::cbor::kArray, count);
    return counter.counted();
}

template <class Kind, class Value> std::size_t valueSize(const Value& value) {
    wire::CborWriter counter;
    Kind::write(counter, value);
    return counter.counted();
}

// An entry as the largest completion reports it once its saved path is left out: unfinished, with
// the longest failure name that travels and the widest byte count. Without this bound a request
// that only just fits could be received whole and then not be reported.
TransferItemResult largestResult(const TransferEntry& entry) {
    return TransferItemResult(entry.id(), TransferItemStatus::RETRYABLE, std::numeric_limits<std::int64_t>::max(),
                              std::nullopt, TransferFailure::IDENTITY_MISMATCH);
}

} // namespace

OneMessageMeasure::OneMessageMeasure(const std::string& transferId) {
    const auto& codec = wire::MsgCodec::instance();
    // A request holds at least one entry: its frame is that of a request of one, less the entry,
    // its root id and the heads of their lists.
    const TransferEntry placeholder("e", "e", TransferContentKind::FILE, 0, std::nullopt);
    const TransferManifest single(transferId, {placeholder.id()}, {placeholder});
    requestFrame_ = codec.encodedSize(wire::TransferRequest(single)) - 2 * listHeadSize(1) -
                    valueSize<wire::Text>(placeholder.id()) - valueSize<wire::Record<TransferEntry>>(placeholder);
    const wire::TransferBinding binding(transferId, std::string(kDigestTextLength, '0'));
    completionFrame_ = codec.encodedSize(wire::TransferFinished(binding, {})) - listHeadSize(0);
}

void OneMessageMeasure::add(const TransferEntry& entry) {
    entryBytes_ += valueSize<wire::Record<TransferEntry>>(entry);
    resultBytes_ += valueSize<wire::Record<TransferItemResult>>(largestResult(entry));
    ++entries_;
    if (entry.relativePath().find('/') == std::string::npos) {
        rootBytes_ += valueSize<wire::Text>(entry.id());
        ++roots_;
    }
    if (requestSize() > wire::LogicalFraming::kMaxMessage ||
        largestCompletionSize() > wire::LogicalFraming::kMaxMessage) {
        throw RequestTooLarge();
    }
}

std::size_t OneMessageMeasure::requestSize() const noexcept {
    return requestFrame_ + listHeadSize(roots_) + rootBytes_ + listHeadSize(entries_) + entryBytes_;
}

std::size_t OneMessageMeasure::largestCompletionSize() const noexcept {
    return completionFrame_ + listHeadSize(entries_) + resultBytes_;
}

std::size_t requestSize(const TransferManifest& manifest) {
    return wire::MsgCodec::instance().encodedSize(wire::TransferRequest(manifest));
}

void requireOneMessage(const TransferManifest& manifest) {
    // The manifest's roots are exactly its top-level entries, which the measure counts as roots.
    OneMessageMeasure measure(manifest.transferId());
    for (const auto& entry : manifest.entries()) {
        measure.add(entry);
    }
}

} // namespace tandrel::transfer
