#pragma once

#include "transfer/model/ContentAccessFailure.h"
#include "transfer/model/ContentReference.h"
#include "transfer/model/SelectedContent.h"
#include "transfer/model/TransferContentKind.h"
#include "transfer/model/TransferEntry.h"
#include "transfer/model/UnavailableContent.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tandrel::transfer {

// A new transfer id: 16 secure random bytes as 32 lowercase hexadecimal characters.
std::string newTransferId();

// A media type guessed from the extension after the last "." of a name, or none.
std::optional<std::string> mediaTypeFromName(std::string_view name);

// Turns picked items into a selection: a safe, clash-free path and an id for each item, its
// content reference, and the items that could not be read. One caller, no locking.
class ContentManifestBuilder {
public:
    ContentManifestBuilder();
    explicit ContentManifestBuilder(std::string transferId);

    const std::string& transferId() const noexcept { return transferId_; }

    // Adds one item under an earlier folder of this builder (or at the top) and returns its
    // entry, held by the builder until the next add. A folder has no reference and every other
    // kind has one. A refused add changes nothing.
    const TransferEntry& add(std::string_view name, TransferContentKind kind, std::optional<std::int64_t> size,
                             std::optional<ContentReference> reference = std::nullopt,
                             std::optional<std::string> parentId = std::nullopt,
                             std::optional<std::string> mediaType = std::nullopt);

    void unavailable(std::string name, ContentAccessFailure reason);

    // Copies an earlier selection's entries (depth first, renamed on clashes, with fresh ids),
    // references and unavailable items. Stops at the first refused add.
    void include(const SelectedContent& selection);

    SelectedContent build(bool allowPartial = false) const&;
    // The same selection, its entries and references moved out rather than copied: a large pick
    // never holds them twice. The builder is left empty.
    SelectedContent build(bool allowPartial = false) &&;

private:
    std::vector<std::string> rootIds() const;
    std::string entryId(const std::optional<ContentReference>& reference) const;

    std::string transferId_;
    std::vector<TransferEntry> entries_;
    std::map<std::string, ContentReference> references_;
    std::vector<UnavailableContent> unavailable_;
    // Lookups over entries_: paths for clash checks, ids for parents.
    std::unordered_set<std::string> paths_;
    std::unordered_map<std::string, std::size_t> indexById_;
};

// The selections as one new transfer under a fresh id. A lone selection keeps its tree and
// references, shared rather than copied, so sending a large pick never holds it twice; several
// are copied into one (`include`), renamed where their paths clash.
SelectedContent joinSelections(const std::vector<SelectedContent>& selections, bool allowPartial);

} // namespace tandrel::transfer
