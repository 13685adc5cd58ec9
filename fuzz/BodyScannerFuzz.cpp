// The CBOR body scanner over any bytes, unguided: it either passes over exactly one item or
// refuses with its own "malformed body" failure, and where an item ends depends only on the
// item's own bytes.
#include "FuzzCheck.h"
#include "wire/BodyScanner.h"
#include "wire/WireException.h"

#include <cstddef>
#include <cstdint>

using tandrel::wire::BodyScanner;
using tandrel::wire::ErrorCode;
using tandrel::wire::WireException;

namespace {

// The end of the one item at the start, or 0 when the scanner refuses it.
std::size_t scan(std::span<const std::uint8_t> bytes) {
    BodyScanner scanner(bytes, 0);
    try {
        scanner.scanItem(0, nullptr);
    } catch (const WireException& refusal) {
        tandrel::fuzz::require(refusal.code() == ErrorCode::PROTOCOL_ERROR, "a refusal is a protocol error");
        tandrel::fuzz::require(refusal.message().starts_with("malformed body: "), "a refusal names a malformed body",
                               refusal.message());
        return 0;
    } catch (const tandrel::runtime::Failure& other) {
        tandrel::fuzz::unexpected("scanItem", other);
    }
    return scanner.position();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = tandrel::fuzz::bytesOf(data, size);
    const std::size_t end = scan(bytes);
    if (end == 0) {
        return 0;
    }
    tandrel::fuzz::require(end <= size, "an item ends within the bytes");
    // The bytes after an item are the reader's business: the item alone scans to the same end.
    if (end < size) {
        tandrel::fuzz::require(scan(bytes.first(end)) == end, "an item scans alike without what follows it");
    }
    return 0;
}
