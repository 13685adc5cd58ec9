#include "wire/TransferRequest.h"

#include <utility>

namespace tandrel::wire {

TransferRequest::TransferRequest(std::string transferId, std::vector<std::string> rootIds,
                                 std::vector<transfer::TransferEntry> entries)
    : manifest_(std::move(transferId), std::move(rootIds), std::move(entries)) {}

// A manifest's body never changes once it is made: a request shares it and hands it on, so
// neither a request nor its manifest costs a copy of the entries. A summary is made again as the
// plain manifest of its fields.
TransferRequest::TransferRequest(const transfer::TransferManifest& manifest)
    : manifest_(manifest.summarized()
                    ? transfer::TransferManifest(manifest.transferId(), manifest.rootIds(), manifest.entries())
                    : manifest) {}

transfer::TransferManifest TransferRequest::toManifest() const {
    return manifest_;
}

} // namespace tandrel::wire
