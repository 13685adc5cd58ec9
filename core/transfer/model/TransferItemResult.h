#pragma once

#include "transfer/model/TransferFailure.h"
#include "transfer/model/TransferItemStatus.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tandrel::transfer {

// The outcome of one manifest entry: VERIFIED entries may name where the receiver stored them;
// the others carry the failure. How results match a manifest is the job's check, not this one's.
class TransferItemResult {
public:
    TransferItemResult(std::string entryId, TransferItemStatus status, std::int64_t bytes,
                       std::optional<std::string> savedPath = std::nullopt,
                       std::optional<TransferFailure> failure = std::nullopt);

    const std::string& entryId() const noexcept { return entryId_; }
    TransferItemStatus status() const noexcept { return status_; }
    std::int64_t bytes() const noexcept { return bytes_; }
    const std::optional<std::string>& savedPath() const noexcept { return savedPath_; }
    std::optional<TransferFailure> failure() const noexcept { return failure_; }

    bool operator==(const TransferItemResult&) const = default;

private:
    std::string entryId_;
    TransferItemStatus status_;
    std::int64_t bytes_;
    std::optional<std::string> savedPath_;
    std::optional<TransferFailure> failure_;
};

} // namespace tandrel::transfer

template <> struct std::hash<tandrel::transfer::TransferItemResult> {
    std::size_t operator()(const tandrel::transfer::TransferItemResult& result) const noexcept;
};
