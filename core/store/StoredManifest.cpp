#include "store/StoredManifest.h"

#include "runtime/Failure.h"
#include "wire/MsgCodec.h"
#include "wire/TransferBinding.h"
#include "wire/TransferRequest.h"

namespace tandrel::store {

StoredManifest StoredManifest::of(const transfer::TransferManifest& manifest) {
    return {wire::MsgCodec::instance().encode(wire::TransferRequest(manifest)),
            wire::TransferBinding::of(manifest).manifestDigest()};
}

transfer::TransferManifest decodeManifest(std::span<const std::uint8_t> encoded) {
    const auto message = wire::MsgCodec::instance().decode(encoded);
    const auto* request = dynamic_cast<const wire::TransferRequest*>(message.get());
    if (request == nullptr) {
        throw runtime::StateError("stored manifest is not a transfer request");
    }
    return request->toManifest();
}

} // namespace tandrel::store
