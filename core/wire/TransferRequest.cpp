#include "wire/TransferRequest.h"

#include <utility>

namespace tandrel::wire {

TransferRequest::TransferRequest(std::string transferId, std::vector<std::string> rootIds,
                                 std::vector<transfer::TransferEntry> entries)
    : manifest_(std::move(transferId), std::move(rootIds), std::move(entries)) {}

TransferRequest::TransferRequest(const transfer::TransferManifest& manifest)
    : TransferRequest(manifest.transferId(), manifest.rootIds(), manifest.entries()) {}

transfer::TransferManifest TransferRequest::toManifest() const {
    return transfer::TransferManifest(manifest_.transferId(), manifest_.rootIds(), manifest_.entries());
}

} // namespace tandrel::wire
