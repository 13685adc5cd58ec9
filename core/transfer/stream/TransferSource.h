#pragma once

#include "transfer/model/AssetReader.h"
#include "transfer/model/ContentReader.h"
#include "transfer/model/SelectedContent.h"
#include "transfer/model/UnavailableContent.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tandrel::transfer {

// The readable side of one outgoing transfer: the user's selection and the reader that reaches
// it. The only way a sender gets at an entry's bytes; every sign that the content is no longer
// what the user selected becomes ContentAccessException SOURCE_CHANGED "content changed after
// selection". Immutable, and may be shared.
class TransferSource {
public:
    // Refuses a selection that is not ready to send: "unavailable content must be explicitly
    // excluded before sending".
    TransferSource(SelectedContent content, std::shared_ptr<ContentReader> access);

    const SelectedContent& content() const noexcept { return content_; }

    // Opens and at once closes every entry that is not a folder, in manifest order, and lists the
    // ones that failed, named by their relative paths. Cancellation passes through.
    std::vector<UnavailableContent> preflight(std::stop_token stop = {}) const;

    // A reader of the entry that counts what it delivers: an early end, more bytes than the
    // entry's size, or a version that moved since selection is SOURCE_CHANGED; a reader that
    // makes no progress is IO_ERROR "content reader made no progress". StateError "unknown
    // transfer entry" and "entry has no readable source" for ids that cannot be read.
    std::unique_ptr<AssetReader> open(const std::string& entryId, std::stop_token stop = {}) const;

private:
    SelectedContent content_;
    std::shared_ptr<ContentReader> access_;
};

} // namespace tandrel::transfer
