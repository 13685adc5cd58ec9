/*
 * Supplies the copying, text form and hash of a progress snapshot. The text form nests the stats
 * and the asset field by field and writes an absent optional as null; the stream operator prints
 * that same text. The hash folds in the six fields that the defaulted equality compares, so equal
 * snapshots hash alike, and a new field has to be added here too if it is to count in the hash.
 */
#include "transfer/stream/SendProgress.h"

#include "runtime/Hashing.h"

#include <sstream>

namespace tandrel::transfer {
namespace {

template <class T> void putOptional(std::ostream& out, const std::optional<T>& value) {
    if (value) {
        out << *value;
    } else {
        out << "null";
    }
}

void putStats(std::ostream& out, const TransferStats& stats) {
    out << "TransferStats(sent=" << stats.sent() << ", skipped=" << stats.skipped() << ", failed=" << stats.failed()
        << ", bytes=" << stats.bytes() << ")";
}

void putAsset(std::ostream& out, const wire::AssetMeta& asset) {
    out << "AssetMeta(sourceKey=" << asset.sourceKey() << ", fileName=" << asset.fileName() << ", size=";
    putOptional(out, asset.size());
    out << ", createdAt=" << asset.createdAt() << ", groupKey=";
    putOptional(out, asset.groupKey());
    out << ")";
}

} // namespace

// totalBytes and asset can themselves be absent, so Change wraps them twice: an outer nullopt
// keeps the old value, while an outer value holding nullopt clears the field. The new asset is
// moved out of the by-value change; a kept one is copied.
SendProgress SendProgress::copy(Change change) const {
    return SendProgress(change.totalAssets.value_or(totalAssets_), change.totalBytes.value_or(totalBytes_),
                        change.stats.value_or(stats_), change.asset ? std::move(*change.asset) : asset_,
                        change.readBytes.value_or(readBytes_), change.verifying.value_or(verifying_));
}

std::string SendProgress::toString() const {
    std::ostringstream out;
    out << "SendProgress(totalAssets=" << totalAssets_ << ", totalBytes=";
    putOptional(out, totalBytes_);
    out << ", stats=";
    putStats(out, stats_);
    out << ", asset=";
    if (asset_) {
        putAsset(out, *asset_);
    } else {
        out << "null";
    }
    out << ", readBytes=" << readBytes_ << ", verifying=" << (verifying_ ? "true" : "false") << ")";
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const SendProgress& progress) {
    return out << progress.toString();
}

} // namespace tandrel::transfer

std::size_t
std::hash<tandrel::transfer::SendProgress>::operator()(const tandrel::transfer::SendProgress& progress) const noexcept {
    using tandrel::runtime::hashCombine;
    std::size_t h = std::hash<std::int32_t>{}(progress.totalAssets());
    h = hashCombine(h, progress.totalBytes());
    h = hashCombine(h, progress.stats());
    h = hashCombine(h, progress.asset());
    h = hashCombine(h, progress.readBytes());
    return hashCombine(h, progress.verifying());
}
