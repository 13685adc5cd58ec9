// Logical framing: parts of any size and any declared length fed to the assembler behave exactly
// as a plain model of the framing rule says (the same messages, the same refusals, a refused part
// changes nothing), and a message of any length cut into parts joins back to itself.
#include "FuzzCheck.h"
#include "wire/LogicalFraming.h"
#include "wire/WireException.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

using tandrel::fuzz::require;
using tandrel::wire::LogicalFraming;
using tandrel::wire::WireException;

namespace {

// The framing rule, written plainly: the first part starts with the length, later parts carry
// payload only, no part passes the declared end.
class Model {
public:
    // The message completed, none while more is needed; false in `accepted` for a refusal.
    std::optional<std::vector<std::uint8_t>> feed(const std::vector<std::uint8_t>& part, bool& accepted) {
        accepted = false;
        if (part.empty() || part.size() > LogicalFraming::kMaxPart) {
            return std::nullopt;
        }
        std::size_t from = 0;
        std::size_t length = length_;
        if (!assembling_) {
            if (part.size() < LogicalFraming::kLengthHeader) {
                return std::nullopt;
            }
            length =
                (std::size_t{part[0]} << 24) | (std::size_t{part[1]} << 16) | (std::size_t{part[2]} << 8) | part[3];
            if (length > LogicalFraming::kMaxMessage) {
                return std::nullopt;
            }
            from = LogicalFraming::kLengthHeader;
        }
        const std::size_t have = assembling_ ? received_.size() : 0;
        if (have + part.size() - from > length) {
            return std::nullopt;
        }
        accepted = true;
        if (!assembling_) {
            received_.clear();
            length_ = length;
            assembling_ = true;
        }
        received_.insert(received_.end(), part.begin() + static_cast<std::ptrdiff_t>(from), part.end());
        if (received_.size() < length_) {
            return std::nullopt;
        }
        assembling_ = false;
        return std::move(received_);
    }

    bool idle() const noexcept { return !assembling_; }

private:
    bool assembling_ = false;
    std::size_t length_ = 0;
    std::vector<std::uint8_t> received_;
};

// Bytes that differ along the message, so a part joined at the wrong place shows; written
// sparsely, since a message may be 9 MiB and every input makes several.
std::vector<std::uint8_t> filler(std::size_t size, std::uint8_t seed) {
    constexpr std::size_t kStride = 4'093; // prime: the marks fall at a new offset in every part
    std::vector<std::uint8_t> bytes(size, seed);
    for (std::size_t i = 0; i < size; i += kStride) {
        bytes[i] = static_cast<std::uint8_t>(seed + 1 + i / kStride);
    }
    return bytes;
}

// Sizes at the edges that matter; the largest message seldom, as each one costs 9 MiB.
std::size_t someSize(FuzzedDataProvider& input, std::size_t limit) {
    switch (input.ConsumeIntegralInRange(0, 15)) {
    case 0:
        return input.ConsumeIntegralInRange<std::size_t>(0, 64);
    case 1: // around a part's edge
    case 3:
    case 4:
        return LogicalFraming::kMaxFirstShare - 2 + input.ConsumeIntegralInRange<std::size_t>(0, 24);
    case 2: // around the largest message
        return LogicalFraming::kMaxMessage - 2 + input.ConsumeIntegralInRange<std::size_t>(0, 4);
    default:
        return input.ConsumeIntegralInRange<std::size_t>(0, limit);
    }
}

// A part as a peer might send it: any size, a chosen declared length in front, filler behind.
std::vector<std::uint8_t> somePart(FuzzedDataProvider& input) {
    std::vector<std::uint8_t> part =
        input.ConsumeBool() ? input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 16))
                            : filler(someSize(input, LogicalFraming::kMaxPart + 1) % (LogicalFraming::kMaxPart + 2),
                                     input.ConsumeIntegral<std::uint8_t>());
    if (part.size() >= LogicalFraming::kLengthHeader && input.ConsumeBool()) {
        const auto length = static_cast<std::uint32_t>(someSize(input, 4 * LogicalFraming::kMaxPart));
        for (std::size_t i = 0; i < LogicalFraming::kLengthHeader; ++i) {
            part[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        }
    }
    return part;
}

// A message cut into parts and joined again by a fresh assembler.
void roundTrip(FuzzedDataProvider& input) {
    const std::size_t length = someSize(input, 4 * LogicalFraming::kMaxPart);
    const std::vector<std::uint8_t> message = filler(length, input.ConsumeIntegral<std::uint8_t>());
    auto parts = LogicalFraming::parts(message);
    try {
        LogicalFraming::Assembler assembler;
        std::optional<std::vector<std::uint8_t>> joined;
        std::size_t count = 0;
        while (auto part = parts.next()) {
            require(part->size() >= 1 && part->size() <= LogicalFraming::kMaxPart, "every part fits one frame");
            require(!joined.has_value(), "no part follows the one that completes the message");
            ++count;
            joined = assembler.feed(part->bytes());
        }
        require(length <= LogicalFraming::kMaxMessage, "an oversized message is refused");
        require(count == LogicalFraming::partCount(length), "the message has the parts that partCount names");
        require(joined.has_value() && *joined == message, "the parts join to the message");
        require(assembler.idle(), "the assembler is idle after a message");
    } catch (const WireException& refusal) {
        require(length > LogicalFraming::kMaxMessage, "only an oversized message is refused", refusal.message());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // One message cut and joined per input: a message may be 9 MiB.
    roundTrip(input);
    LogicalFraming::Assembler assembler;
    Model model;
    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        const std::vector<std::uint8_t> part = somePart(input);
        bool accepted = false;
        auto expected = model.feed(part, accepted);
        try {
            auto message = assembler.feed(part);
            require(accepted, "the assembler takes only what the rule allows");
            require(message == expected, "the assembler completes the message the rule completes");
            if (message && input.ConsumeBool()) {
                assembler.recycle(std::move(*message));
            }
        } catch (const WireException&) {
            require(!accepted, "the assembler refuses only what the rule refuses");
        } catch (const tandrel::runtime::Failure& other) {
            tandrel::fuzz::unexpected("feed", other);
        }
        require(assembler.idle() == model.idle(), "a refused part leaves the state as it was");
    }
    return 0;
}
