#include "transfer/stream/RequestTooLarge.h"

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

// The largest completion a receiver can answer the request with, once it has left out the saved
// paths that would not fit: every entry unfinished with the longest failure name that travels and
// the widest byte count. Without this bound a request that only just fits could be received whole
// and then not be reported.
std::size_t largestCompletionSize(const TransferManifest& manifest) {
    std::vector<TransferItemResult> results;
    results.reserve(manifest.entries().size());
    for (const auto& entry : manifest.entries()) {
        results.emplace_back(entry.id(), TransferItemStatus::RETRYABLE, std::numeric_limits<std::int64_t>::max(),
                             std::nullopt, TransferFailure::IDENTITY_MISMATCH);
    }
    const wire::TransferBinding binding(manifest.transferId(), std::string(kDigestTextLength, '0'));
    return wire::MsgCodec::instance().encodedSize(wire::TransferFinished(binding, std::move(results)));
}

} // namespace

std::size_t requestSize(const TransferManifest& manifest) {
    return wire::MsgCodec::instance().encodedSize(wire::TransferRequest(manifest));
}

void requireOneMessage(const TransferManifest& manifest) {
    if (requestSize(manifest) > wire::LogicalFraming::kMaxMessage ||
        largestCompletionSize(manifest) > wire::LogicalFraming::kMaxMessage) {
        throw RequestTooLarge();
    }
}

} // namespace tandrel::transfer
