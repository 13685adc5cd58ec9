#pragma once

#include "transfer/model/TransferContentKind.h"

#include <QUrl>
#include <ostream>
#include <string>
#include <vector>

namespace tandrel::ios {

// One checked item of a share draft: where it lies on disk and what it is.
struct IosSharedEntry {
    QUrl url;
    transfer::TransferContentKind kind;

    bool operator==(const IosSharedEntry&) const = default;
};

// A committed share draft whose every rule held when it was read; its id names its directory.
struct IosSharedDraft {
    std::string id;
    std::vector<IosSharedEntry> entries;

    bool operator==(const IosSharedDraft&) const = default;
};

std::ostream& operator<<(std::ostream& out, const IosSharedEntry& entry);
std::ostream& operator<<(std::ostream& out, const IosSharedDraft& draft);

} // namespace tandrel::ios
