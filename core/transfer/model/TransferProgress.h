#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tandrel::transfer {

// How far a job has come. The job's transitions tie it to the manifest; this only refuses
// values that cannot be progress at all.
class TransferProgress {
public:
    explicit TransferProgress(std::int64_t bytes = 0, std::int32_t processedItems = 0,
                              std::optional<std::string> currentEntryId = std::nullopt);

    std::int64_t bytes() const noexcept { return bytes_; }
    std::int32_t processedItems() const noexcept { return processedItems_; }
    const std::optional<std::string>& currentEntryId() const noexcept { return currentEntryId_; }

    bool operator==(const TransferProgress&) const = default;

private:
    std::int64_t bytes_;
    std::int32_t processedItems_;
    std::optional<std::string> currentEntryId_;
};

} // namespace tandrel::transfer

template <> struct std::hash<tandrel::transfer::TransferProgress> {
    std::size_t operator()(const tandrel::transfer::TransferProgress& progress) const noexcept;
};
