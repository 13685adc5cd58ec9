/*
 * Stores the id and reason, then tests the stored id, because the parameter has already been moved
 * from.
 */
#include "wire/TransferEntryAbort.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <utility>

namespace tandrel::wire {

TransferEntryAbort::TransferEntryAbort(std::string entryId, transfer::TransferFailure reason)
    : entryId_(std::move(entryId)), reason_(reason) {
    if (runtime::isBlank(entryId_)) {
        throw runtime::ArgumentError("empty aborted entry id");
    }
}

} // namespace tandrel::wire
