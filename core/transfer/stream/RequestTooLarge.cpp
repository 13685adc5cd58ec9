#include "transfer/stream/RequestTooLarge.h"

#include "wire/LogicalFraming.h"
#include "wire/MsgCodec.h"
#include "wire/TransferRequest.h"

namespace tandrel::transfer {

std::size_t requestSize(const TransferManifest& manifest) {
    return wire::MsgCodec::instance().encodedSize(wire::TransferRequest(manifest));
}

void requireOneMessage(const TransferManifest& manifest) {
    if (requestSize(manifest) > wire::LogicalFraming::kMaxMessage) {
        throw RequestTooLarge();
    }
}

} // namespace tandrel::transfer
