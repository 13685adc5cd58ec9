#include "wire/TransferRequest.h"

#include <utility>

namespace tandrel::wire {

TransferRequest::TransferRequest(std::string transferId, std::vector<std::string> rootIds,
                                 std::vector<transfer::TransferEntry> entries)
    : transferId_(std::move(transferId)), rootIds_(std::move(rootIds)), entries_(std::move(entries)) {
    toManifest();
}

TransferRequest::TransferRequest(const transfer::TransferManifest& manifest)
    : TransferRequest(manifest.transferId(), manifest.rootIds(), manifest.entries()) {}

transfer::TransferManifest TransferRequest::toManifest() const {
    return transfer::TransferManifest(transferId_, rootIds_, entries_);
}

} // namespace tandrel::wire
