#pragma once

#include "transfer/model/ContentReference.h"
#include "transfer/model/TransferManifest.h"
#include "transfer/model/UnavailableContent.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::transfer {

// A manifest with the reference of each readable entry and the picked items that could not be
// read. It is ready to send when nothing is missing or the user chose to leave the missing behind.
class SelectedContent {
public:
    SelectedContent(TransferManifest manifest, std::map<std::string, ContentReference> sources,
                    std::vector<UnavailableContent> unavailable = {}, bool allowPartialSelection = false);

    const TransferManifest& manifest() const noexcept { return manifest_; }
    // One reference per non-folder entry, keyed by entry id.
    const std::map<std::string, ContentReference>& sources() const noexcept { return *sources_; }
    const std::vector<UnavailableContent>& unavailable() const noexcept { return unavailable_; }
    bool allowPartialSelection() const noexcept { return allowPartialSelection_; }

    bool readyToSend() const noexcept { return unavailable_.empty() || allowPartialSelection_; }

    // This selection as a transfer of its own id: manifest entries and references shared, so the
    // send of a large selection holds it once.
    SelectedContent renamed(std::string transferId, bool allowPartialSelection) const;

private:
    TransferManifest manifest_;
    // Never changed once checked: copies of a selection (the job's, the send's) share it.
    std::shared_ptr<const std::map<std::string, ContentReference>> sources_;
    std::vector<UnavailableContent> unavailable_;
    bool allowPartialSelection_;
};

} // namespace tandrel::transfer
