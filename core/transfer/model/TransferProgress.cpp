/*
 * Refuses progress values that make no sense and hashes the valid ones.
 */
#include "transfer/model/TransferProgress.h"

#include "runtime/Failure.h"
#include "runtime/Hashing.h"
#include "runtime/Text.h"

namespace tandrel::transfer {

TransferProgress::TransferProgress(std::int64_t bytes, std::int32_t processedItems,
                                   std::optional<std::string> currentEntryId)
    : bytes_(bytes), processedItems_(processedItems), currentEntryId_(std::move(currentEntryId)) {
    if (bytes_ < 0 || processedItems_ < 0) {
        throw runtime::ArgumentError("negative transfer progress");
    }
    // Having no current entry is expressed by an empty optional, not by a blank id. The member is
    // tested because the parameter has been moved from.
    if (currentEntryId_ && runtime::isBlank(*currentEntryId_)) {
        throw runtime::ArgumentError("current entry id is empty");
    }
}

} // namespace tandrel::transfer

std::size_t std::hash<tandrel::transfer::TransferProgress>::operator()(
    const tandrel::transfer::TransferProgress& progress) const noexcept {
    using tandrel::runtime::hashCombine;
    // Takes in the same three fields that the defaulted operator== compares, so equal values hash
    // alike.
    std::size_t h = std::hash<std::int64_t>{}(progress.bytes());
    h = hashCombine(h, progress.processedItems());
    return hashCombine(h, progress.currentEntryId());
}
