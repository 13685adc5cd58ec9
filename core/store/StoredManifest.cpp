#include "store/StoredManifest.h"

#include "crypto/Blake2b.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "wire/CborReader.h"
#include "wire/CborWriter.h"
#include "wire/FieldTable.h"
#include "wire/MsgCodec.h"
#include "wire/TransferBinding.h"
#include "wire/TransferRequest.h"

namespace tandrel::store {

namespace {

// A summary is stored as the transfer request of its one entry with one key more, the entry count
// of the request it stands for (null when unknown). Readers of stored manifests skip keys they do
// not know, so a reader without it (an earlier version) still reads the summary as its one entry.
// Never on the wire: a received request is stored as this device encodes it, without the key.
constexpr std::string_view kEntryCountKey = "entryCount";

std::vector<std::uint8_t> encodedSummary(const transfer::TransferManifest& summary) {
    const wire::TransferRequest request(summary);
    std::vector<std::uint8_t> encoded{wire::TransferRequest::kTypeCode};
    wire::CborWriter out(encoded);
    out.head(wire::cbor::kMap, wire::kFields<wire::TransferRequest>.size + 1);
    wire::writeFields(out, request);
    out.text(kEntryCountKey);
    const auto count = summary.entryCount();
    wire::Optional<wire::Int64>::write(out, count ? std::optional(static_cast<std::int64_t>(*count)) : std::nullopt);
    return encoded;
}

} // namespace

StoredManifest StoredManifest::of(const transfer::TransferManifest& manifest) {
    if (manifest.summarized()) {
        auto encoded = encodedSummary(manifest);
        auto digest = runtime::hex(crypto::Blake2b::hash256(encoded));
        return {std::move(encoded), std::move(digest)};
    }
    // A request's digest is its binding's, that of this very encoding: taken from the manifest when
    // a binding was made already, else hashed once this is made and kept for the bindings to come.
    auto encoded = wire::MsgCodec::instance().encode(wire::TransferRequest(manifest));
    std::string digest = manifest.bindingDigest([&] { return runtime::hex(crypto::Blake2b::hash256(encoded)); });
    return {std::move(encoded), std::move(digest)};
}

std::string StoredManifest::digestOf(const transfer::TransferManifest& manifest) {
    if (manifest.summarized()) {
        // A few hundred bytes, and its stored form is not its binding's.
        return of(manifest).digest;
    }
    return wire::TransferBinding::of(manifest).manifestDigest();
}

transfer::TransferManifest decodeManifest(std::span<const std::uint8_t> encoded) {
    const auto message = wire::MsgCodec::instance().decode(encoded);
    const auto* request = dynamic_cast<const wire::TransferRequest*>(message.get());
    if (request == nullptr) {
        throw runtime::StateError("stored manifest is not a transfer request");
    }
    auto manifest = request->toManifest();
    const auto& entries = manifest.entries();
    if (entries.size() != 1 || entries.front().id() != transfer::TransferManifest::kSummaryId) {
        return manifest;
    }
    // Only what may be a summary is read again for its count, and a summary is a few hundred bytes.
    std::optional<std::optional<std::int64_t>> count;
    wire::CborReader in(encoded, 1);
    in.readMap([&](std::string_view name) {
        if (name == kEntryCountKey) {
            count = wire::Optional<wire::Int64>::read(in);
        } else {
            in.skipItem();
        }
    });
    if (!count) {
        // A request of one entry with that id, or a summary an earlier version stored: read as it is.
        return manifest;
    }
    // Stored rows are outside input: a count that no request has is one not known.
    std::optional<std::size_t> requested;
    if (*count && **count > 0) {
        requested = static_cast<std::size_t>(**count);
    }
    const auto& entry = entries.front();
    return transfer::TransferManifest::summary(manifest.transferId(), entry.relativePath(), entry.size(), requested);
}

} // namespace tandrel::store
