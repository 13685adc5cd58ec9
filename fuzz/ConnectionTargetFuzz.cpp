// Connection targets from typed, scanned or opened text (connect links, "host:port", "[IPv6]:port"
// and pairing links): a parse gives a sound target whose own connect link parses back to it, or
// ends in one of the documented refusals.
#include "FuzzCheck.h"
#include "LinkChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const auto fault = tandrel::device::links::connectionFault(tandrel::fuzz::textOf(data, size))) {
        tandrel::fuzz::fail("a connection text parses soundly or is refused as documented", *fault);
    }
    return 0;
}
