#include "transfer/model/SelectedContent.h"

#include "runtime/Failure.h"

#include <algorithm>

namespace tandrel::transfer {

SelectedContent::SelectedContent(TransferManifest manifest, std::map<std::string, ContentReference> sources,
                                 std::vector<UnavailableContent> unavailable, bool allowPartialSelection)
    : manifest_(std::move(manifest)),
      sources_(std::make_shared<const std::map<std::string, ContentReference>>(std::move(sources))),
      unavailable_(std::move(unavailable)), allowPartialSelection_(allowPartialSelection) {
    // Entry ids are distinct, so the key set equals the readable ids exactly when the counts
    // agree and every readable entry has a source.
    const auto& entries = manifest_.entries();
    const auto readable = std::count_if(entries.begin(), entries.end(), [](const TransferEntry& entry) {
        return entry.kind() != TransferContentKind::FOLDER;
    });
    const bool match = static_cast<std::size_t>(readable) == sources_->size() &&
                       std::all_of(entries.begin(), entries.end(), [&](const TransferEntry& entry) {
                           return entry.kind() == TransferContentKind::FOLDER || sources_->contains(entry.id());
                       });
    if (!match) {
        throw runtime::ArgumentError("content sources must match readable manifest entries");
    }
}

SelectedContent SelectedContent::renamed(std::string transferId, bool allowPartialSelection) const {
    // The references were checked against these entries when this selection was made.
    SelectedContent copy = *this;
    copy.manifest_ = manifest_.renamed(std::move(transferId));
    copy.allowPartialSelection_ = allowPartialSelection;
    return copy;
}

} // namespace tandrel::transfer
