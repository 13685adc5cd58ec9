/*
 * Builds the outcome of one entry and refuses, with an argument error, a combination of fields
 * that contradicts itself. The hash folds in the same five fields that equality compares, so equal
 * results hash alike.
 */
#include "transfer/model/TransferItemResult.h"

#include "runtime/Failure.h"
#include "runtime/Hashing.h"
#include "runtime/Text.h"

namespace tandrel::transfer {

TransferItemResult::TransferItemResult(std::string entryId, TransferItemStatus status, std::int64_t bytes,
                                       std::optional<std::string> savedPath, std::optional<TransferFailure> failure)
    : entryId_(std::move(entryId)), status_(status), bytes_(bytes), savedPath_(std::move(savedPath)),
      failure_(failure) {
    if (runtime::isBlank(entryId_)) {
        throw runtime::ArgumentError("result entry id is empty");
    }
    if (bytes_ < 0) {
        throw runtime::ArgumentError("negative result size");
    }
    const bool verified = status_ == TransferItemStatus::VERIFIED;
    // True on both sides means VERIFIED with a failure, false on both sides means FAILED or
    // RETRYABLE without one; either is refused. The two sound pairings differ and pass.
    if (failure_.has_value() == verified) {
        throw runtime::ArgumentError("item failure does not match status");
    }
    if (savedPath_ && runtime::isBlank(*savedPath_)) {
        throw runtime::ArgumentError("saved path is empty");
    }
    // The reverse is allowed: a verified result may lack a path. The job's Finish step then
    // demands one for a receive.
    if (savedPath_ && !verified) {
        throw runtime::ArgumentError("unverified item cannot have a final path");
    }
}

} // namespace tandrel::transfer

std::size_t std::hash<tandrel::transfer::TransferItemResult>::operator()(
    const tandrel::transfer::TransferItemResult& result) const noexcept {
    using tandrel::runtime::hashCombine;
    std::size_t h = std::hash<std::string>{}(result.entryId());
    h = hashCombine(h, result.status());
    h = hashCombine(h, result.bytes());
    h = hashCombine(h, result.savedPath());
    return hashCombine(h, result.failure());
}
