/*
 * Opens content as it was selected, comparing versions between retain and open so that a changed
 * source fails before any reader exists.
 */
#include "transfer/model/ContentReader.h"

#include "transfer/model/ContentAccessException.h"

#include <utility>

namespace tandrel::transfer {

std::unique_ptr<AssetReader> ContentReader::openSelected(const ContentReference& selected, std::stop_token stop) {
    const ContentReference current = retain(selected, stop);
    // A selection without a version skips this comparison.
    if (selected.version() && current.version() != selected.version()) {
        throw ContentAccessException(ContentAccessFailure::SOURCE_CHANGED, "content changed after selection");
    }
    return open(current, std::move(stop));
}

} // namespace tandrel::transfer
