#pragma once

#include "wire/FieldTable.h"
#include "wire/RecordValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tandrel::wire {

// The offer of one resource of a photo-library asset on the older asset stream: its key at the
// source, the file name it is offered under, its size when known, its creation time in
// milliseconds since the epoch (0 when unknown) and the key shared by the resources of one asset.
// Nothing is checked: the stream's sender checks sizes before it offers them.
class AssetMeta {
public:
    // The fields to replace in a copy; an absent member keeps the original value.
    struct Change {
        std::optional<std::string> sourceKey;
        std::optional<std::string> fileName;
        std::optional<std::optional<std::int64_t>> size;
        std::optional<std::int64_t> createdAt;
        std::optional<std::optional<std::string>> groupKey;
    };

    AssetMeta(std::string sourceKey, std::string fileName, std::optional<std::int64_t> size, std::int64_t createdAt,
              std::optional<std::string> groupKey)
        : sourceKey_(std::move(sourceKey)), fileName_(std::move(fileName)), size_(size), createdAt_(createdAt),
          groupKey_(std::move(groupKey)) {}

    const std::string& sourceKey() const noexcept { return sourceKey_; }
    const std::string& fileName() const noexcept { return fileName_; }
    std::optional<std::int64_t> size() const noexcept { return size_; }
    std::int64_t createdAt() const noexcept { return createdAt_; }
    const std::optional<std::string>& groupKey() const noexcept { return groupKey_; }

    AssetMeta copy(Change change) const {
        return AssetMeta(change.sourceKey ? std::move(*change.sourceKey) : sourceKey_,
                         change.fileName ? std::move(*change.fileName) : fileName_, change.size.value_or(size_),
                         change.createdAt.value_or(createdAt_),
                         change.groupKey ? std::move(*change.groupKey) : groupKey_);
    }

    bool operator==(const AssetMeta&) const = default;

private:
    std::string sourceKey_;
    std::string fileName_;
    std::optional<std::int64_t> size_;
    std::int64_t createdAt_;
    std::optional<std::string> groupKey_;
};

// "size" and "groupKey" must be present, as null when they hold no value.
template <>
inline constexpr auto kFields<AssetMeta> = fields(required<Text>("sourceKey", &AssetMeta::sourceKey),
                                                  required<Text>("fileName", &AssetMeta::fileName),
                                                  required<Optional<Int64>>("size", &AssetMeta::size),
                                                  required<Int64>("createdAt", &AssetMeta::createdAt),
                                                  required<Optional<Text>>("groupKey", &AssetMeta::groupKey));

} // namespace tandrel::wire

template <> struct std::hash<tandrel::wire::AssetMeta> : tandrel::wire::FieldHash<tandrel::wire::AssetMeta> {};
