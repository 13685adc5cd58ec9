#include "wire/TransferRequest.h"

#include <utility>

namespace tandrel::wire {

TransferRequest::TransferRequest(std::string transferId, std::vector<std::string> rootIds,
                                 std::vector<transfer::TransferEntry> entries)
    : manifest_(std::move(transferId), std::move(rootIds), std::move(entries)) {}

// A manifest is immutable and was checked when it was made: the request shares it.
TransferRequest::TransferRequest(const transfer::TransferManifest& manifest) : manifest_(manifest) {}

transfer::TransferManifest TransferRequest::toManifest() const {
    return transfer::TransferManifest(manifest_.transferId(), manifest_.rootIds(), manifest_.entries());
}

} // namespace tandrel::wire
