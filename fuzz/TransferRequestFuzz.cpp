// A peer's transfer request and the manifest checks it runs: the input is the request's body. A
// refusal is the codec's WireException; an accepted request always makes a manifest (every rule
// already held), the manifest holds what the request held, and a request built back from it is
// equal and encodes to the same bytes. Every entry of the manifest is found by its id, and every
// root is one of its entries. No decode holds more than a bounded multiple of its message.
#include "DecodePeak.h"
#include "FuzzCheck.h"
#include "transfer/model/TransferManifest.h"
#include "wire/MsgCodec.h"
#include "wire/TransferRequest.h"
#include "wire/WireException.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using tandrel::fuzz::require;
using tandrel::wire::MsgCodec;
using tandrel::wire::TransferRequest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> message{TransferRequest::kTypeCode};
    message.insert(message.end(), data, data + size);
    const MsgCodec& codec = MsgCodec::instance();
    std::shared_ptr<const TransferRequest> request;
    try {
        request = std::dynamic_pointer_cast<const TransferRequest>(tandrel::fuzz::DecodePeak::decode(message));
    } catch (const tandrel::wire::WireException&) {
        return 0;
    } catch (const tandrel::runtime::Failure& other) {
        tandrel::fuzz::unexpected("decode", other);
    }
    require(request != nullptr, "a request decodes to a TransferRequest");
    try {
        const tandrel::transfer::TransferManifest manifest = request->toManifest();
        require(manifest.transferId() == request->transferId() && manifest.rootIds() == request->rootIds() &&
                    manifest.entries() == request->entries(),
                "the manifest holds what the request held, in order");
        for (const auto& entry : manifest.entries()) {
            require(manifest.findEntry(entry.id()) == &entry, "every entry is found by its own id");
        }
        for (const auto& root : manifest.rootIds()) {
            require(manifest.findEntry(root) != nullptr, "every root is an entry");
        }
        const TransferRequest rebuilt(manifest);
        require(rebuilt == *request, "a request built from the manifest equals the one received");
        require(codec.encode(rebuilt) == codec.encode(*request), "both encode to the same bytes");
    } catch (const tandrel::runtime::Failure& failure) {
        tandrel::fuzz::unexpected("making the manifest of an accepted request", failure);
    }
    return 0;
}
