#pragma once

#include "runtime/Failure.h"
#include "transfer/model/TransferManifest.h"

#include <cstddef>

namespace tandrel::transfer {

// A transfer whose request is larger than one message may be: no session can carry it, so it is
// never offered, and trying again cannot help. Its selection holds too many entries, or names too
// long, for one transfer.
class RequestTooLarge : public runtime::Failure {
public:
    RequestTooLarge() : Failure("transfer request exceeds the message limit") {}
    std::string_view typeName() const noexcept override { return "RequestTooLarge"; }
};

// The exact encoded size of the manifest's transfer request, counted without making its bytes or
// copying the manifest. A text the wire cannot carry is refused with the codec's WireException.
std::size_t requestSize(const TransferManifest& manifest);

// Refuses, with RequestTooLarge, a manifest whose transfer request, or the largest completion a
// receiver may answer it with, would not fit one message.
void requireOneMessage(const TransferManifest& manifest);

} // namespace tandrel::transfer
