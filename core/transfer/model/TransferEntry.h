#pragma once

#include "transfer/model/TransferContentKind.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel::transfer {

// One item of a transfer: a file, folder, photo, video, text or link at a relative path inside
// the transfer. The path is checked so that no segment can climb out of, or jump outside, the
// folder the receiver stores it in.
class TransferEntry {
public:
    TransferEntry(std::string id, std::string relativePath, TransferContentKind kind, std::optional<std::int64_t> size,
                  std::optional<std::string> mediaType);

    const std::string& id() const noexcept { return id_; }
    const std::string& relativePath() const noexcept { return relativePath_; }
    TransferContentKind kind() const noexcept { return kind_; }
    std::optional<std::int64_t> size() const noexcept { return size_; }
    const std::optional<std::string>& mediaType() const noexcept { return mediaType_; }

    bool operator==(const TransferEntry&) const = default;

private:
    std::string id_;
    std::string relativePath_;
    TransferContentKind kind_;
    std::optional<std::int64_t> size_;
    std::optional<std::string> mediaType_;
};

} // namespace tandrel::transfer
