#pragma once

#include "transfer/model/TransferItemResult.h"

#include <cstdint>
#include <vector>

namespace tandrel::transfer {

// The result of a finished data phase: one result per manifest entry, and the data bytes that
// this run moved (sent by the sender, stored by the receiver).
class TransferReport {
public:
    TransferReport(std::vector<TransferItemResult> items, std::int64_t bytes)
        : items_(std::move(items)), bytes_(bytes) {}

    const std::vector<TransferItemResult>& items() const noexcept { return items_; }
    std::int64_t bytes() const noexcept { return bytes_; }
    std::vector<TransferItemResult> takeItems() && noexcept { return std::move(items_); }

    bool operator==(const TransferReport&) const = default;

private:
    std::vector<TransferItemResult> items_;
    std::int64_t bytes_;
};

} // namespace tandrel::transfer
