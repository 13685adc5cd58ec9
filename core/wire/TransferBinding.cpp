/*
 * Checks both parts of a binding on construction. A binding made from a manifest takes its digest
 * by encoding a TransferRequest, hashing the bytes and writing the hash as hex, and passes through
 * the same checks.
 */
#include "wire/TransferBinding.h"

#include "crypto/Blake2b.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "wire/DigestText.h"
#include "wire/MsgCodec.h"
#include "wire/TransferRequest.h"

#include <utility>

namespace tandrel::wire {

TransferBinding::TransferBinding(std::string transferId, std::string manifestDigest)
    : transferId_(std::move(transferId)), manifestDigest_(std::move(manifestDigest)) {
    if (runtime::isBlank(transferId_)) {
        throw runtime::ArgumentError("transfer id is empty");
    }
    if (!isDigestText(manifestDigest_)) {
        throw runtime::ArgumentError("invalid manifest digest");
    }
}

TransferBinding TransferBinding::of(const transfer::TransferManifest& manifest) {
    // The digest work is passed as a function, so bindingDigest decides when it runs.
    return TransferBinding(manifest.transferId(), manifest.bindingDigest([&] {
        return runtime::hex(crypto::Blake2b::hash256(MsgCodec::instance().encode(TransferRequest(manifest))));
    }));
}

} // namespace tandrel::wire
