#pragma once

#include "transfer/model/TransferStats.h"
#include "wire/AssetMeta.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace tandrel::transfer {

// One snapshot of an older asset-stream send, handed to the caller after every step. Unchecked:
// it only reports.
class SendProgress {
public:
    // The fields to replace in a copy; an absent member keeps the original value.
    struct Change {
        std::optional<std::int32_t> totalAssets = std::nullopt;
        std::optional<std::optional<std::int64_t>> totalBytes = std::nullopt;
        std::optional<TransferStats> stats = std::nullopt;
        std::optional<std::optional<wire::AssetMeta>> asset = std::nullopt;
        std::optional<std::int64_t> readBytes = std::nullopt;
        std::optional<bool> verifying = std::nullopt;
    };

    SendProgress(std::int32_t totalAssets, std::optional<std::int64_t> totalBytes, TransferStats stats,
                 std::optional<wire::AssetMeta> asset, std::int64_t readBytes, bool verifying)
        : totalAssets_(totalAssets), totalBytes_(totalBytes), stats_(stats), asset_(std::move(asset)),
          readBytes_(readBytes), verifying_(verifying) {}

    // Every listed asset, all batches together.
    std::int32_t totalAssets() const noexcept { return totalAssets_; }
    // The sum of the declared sizes; absent when one is unknown or negative or the sum overflows.
    std::optional<std::int64_t> totalBytes() const noexcept { return totalBytes_; }
    const TransferStats& stats() const noexcept { return stats_; }
    // The asset being streamed; absent between assets.
    const std::optional<wire::AssetMeta>& asset() const noexcept { return asset_; }
    // Bytes of the current asset read from the source so far.
    std::int64_t readBytes() const noexcept { return readBytes_; }
    // The asset has been ended and its verdict is awaited.
    bool verifying() const noexcept { return verifying_; }

    // Assets counted so far: sent, skipped and failed.
    std::int64_t processed() const noexcept {
        return static_cast<std::int64_t>(stats_.sent()) + stats_.skipped() + stats_.failed();
    }

    SendProgress copy(Change change) const;
    std::string toString() const;

    bool operator==(const SendProgress&) const = default;

private:
    std::int32_t totalAssets_;
    std::optional<std::int64_t> totalBytes_;
    TransferStats stats_;
    std::optional<wire::AssetMeta> asset_;
    std::int64_t readBytes_;
    bool verifying_;
};

std::ostream& operator<<(std::ostream& out, const SendProgress& progress);

} // namespace tandrel::transfer

template <> struct std::hash<tandrel::transfer::SendProgress> {
    std::size_t operator()(const tandrel::transfer::SendProgress& progress) const noexcept;
};
