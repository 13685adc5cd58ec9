// Logical framing: parts of any size and any declared length fed to the assembler behave exactly
// as a plain model of the framing rule says (the same messages, the same refusals, a refused part
// changes nothing), and a message of any length cut into parts joins back to itself.
#include "FuzzCheck.h"
#include "wire/LogicalFraming.h"
#include "wire/WireException.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

using tandrel::fuzz::require;
using tandrel::wire::LogicalFraming;
using tandrel::wire::WireException;

namespace {

// Bytes that differ along the whole of any message, so a part joined at the wrong place shows.
// Made once: a message or a part is a view into it at an offset the input chooses, so no input
// allocates or fills a message of its own; joining and comparing are what it costs. No
// byte is zero, so a part taken from it as it is declares a length past the largest message and
// starts nothing: messages begin only where a length is written in front. Only a `Stamp` writes
// to it, and puts back what it wrote over.
std::span<std::uint8_t> writablePattern() {
    static std::vector<std::uint8_t> bytes = [] {
        // Room for the largest size drawn (just past the largest message) at the largest offset.
        std::vector<std::uint8_t> out(LogicalFraming::kMaxMessage + LogicalFraming::kMaxPart + 256);
        std::uint64_t state = 0x9E3779B97F4A7C15;
        for (auto& byte : out) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<std::uint8_t>(state >> 56) | 1;
        }
        return out;
    }();
    return bytes;
}

std::span<const std::uint8_t> pattern() {
    return writablePattern();
}

std::span<const std::uint8_t> someBytes(FuzzedDataProvider& input, std::size_t size) {
    return pattern().subspan(input.ConsumeIntegral<std::uint8_t>(), size);
}

// The framing rule, written plainly: the first part starts with the length, later parts carry
// payload only, no part passes the declared end. What it received lives in storage kept from
// one input to the next, which only the model reads.
class Model {
public:
    Model() { received().clear(); }

    // Whether the part completes a message (then `message` holds it); false in `accepted` for a
    // refusal.
    bool feed(std::span<const std::uint8_t> part, bool& accepted) {
        accepted = false;
        if (part.empty() || part.size() > LogicalFraming::kMaxPart) {
            return false;
        }
        std::size_t from = 0;
        std::size_t length = length_;
        if (!assembling_) {
            if (part.size() < LogicalFraming::kLengthHeader) {
                return false;
            }
            length =
                (std::size_t{part[0]} << 24) | (std::size_t{part[1]} << 16) | (std::size_t{part[2]} << 8) | part[3];
            if (length > LogicalFraming::kMaxMessage) {
                return false;
            }
            from = LogicalFraming::kLengthHeader;
        }
        auto& bytes = received();
        const std::size_t have = assembling_ ? bytes.size() : 0;
        if (have + part.size() - from > length) {
            return false;
        }
        accepted = true;
        if (!assembling_) {
            bytes.clear();
            length_ = length;
            assembling_ = true;
        }
        bytes.insert(bytes.end(), part.begin() + static_cast<std::ptrdiff_t>(from), part.end());
        if (bytes.size() < length_) {
            return false;
        }
        assembling_ = false;
        return true;
    }

    std::span<const std::uint8_t> message() const { return received(); }
    bool idle() const noexcept { return !assembling_; }

private:
    static std::vector<std::uint8_t>& received() {
        static std::vector<std::uint8_t> bytes;
        return bytes;
    }

    bool assembling_ = false;
    std::size_t length_ = 0;
};

// What a message of a few parts may take: enough for every rule of joining parts.
constexpr std::size_t kFewParts = 3 * LogicalFraming::kMaxPart;

void writeLength(std::span<std::uint8_t> part, std::size_t length) {
    for (std::size_t i = 0; i < LogicalFraming::kLengthHeader; ++i) {
        part[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
}

// Sizes at the edges that matter, and mostly small ones: what the assembler allocates for a
// message is what an input costs, and a size within one part or two shows every rule as well as
// a larger one. Around the largest message, sizes past it are refused before anything is
// allocated, while one within it costs 9 MiB to join and compare: only round trips draw those,
// and only when `withinLargest` allows it.
std::size_t someSize(FuzzedDataProvider& input, std::size_t limit, bool withinLargest) {
    constexpr std::size_t kSecondEdge = LogicalFraming::kMaxFirstShare + LogicalFraming::kMaxPart;
    switch (input.ConsumeIntegralInRange(0, 15)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return input.ConsumeIntegralInRange<std::size_t>(0, 256);
    case 6: // around the first part's edge
    case 7:
    case 8:
    case 9:
        return LogicalFraming::kMaxFirstShare - 2 + input.ConsumeIntegralInRange<std::size_t>(0, 24);
    case 10: // around the second part's edge
        return kSecondEdge - 2 + input.ConsumeIntegralInRange<std::size_t>(0, 4);
    case 11: // around the largest message
        return withinLargest ? LogicalFraming::kMaxMessage - 2 + input.ConsumeIntegralInRange<std::size_t>(0, 4)
                             : LogicalFraming::kMaxMessage + 1 + input.ConsumeIntegralInRange<std::size_t>(0, 1);
    case 15:
        return input.ConsumeIntegralInRange<std::size_t>(0, limit);
    default: // one part or two
        return input.ConsumeIntegralInRange<std::size_t>(0, std::min(limit, LogicalFraming::kMaxPart + 256));
    }
}

// A part of the pattern with a declared length written over its first bytes, which are put back
// when the stamp goes: a part of any size with a length in front costs no copy, and the pattern
// is as it was for the next part.
class Stamp {
public:
    Stamp(std::span<std::uint8_t> part, std::size_t length) : part_(part) {
        std::copy_n(part_.begin(), under_.size(), under_.begin());
        writeLength(part_, length);
    }
    Stamp(const Stamp&) = delete;
    Stamp& operator=(const Stamp&) = delete;
    ~Stamp() { std::copy(under_.begin(), under_.end(), part_.begin()); }

    std::span<const std::uint8_t> part() const noexcept { return part_; }

private:
    std::span<std::uint8_t> part_;
    std::array<std::uint8_t, LogicalFraming::kLengthHeader> under_{};
};

// Where one step's part lives while it is fed: bytes from the input, or a stamp on the pattern.
struct PartBytes {
    std::array<std::uint8_t, 16> fromInput{};
    std::optional<Stamp> stamp;
};

// A part as a peer might send it: any bytes, or any size with a chosen declared length in front
// and the pattern behind. A part of bytes from the input, or with a length written in front, is
// put together in `holder`; any other is a view into the pattern. The fuzzer soon learns to
// declare lengths just within the largest message, each costing the assembler up to 9 MiB, so
// unless `withinLargest` allows it, a declared length past a few parts becomes the first one
// past the largest message, which is refused as cheaply. An empty part comes only from the
// pattern: drawn from the input too, it would only repeat the same refusal, and zero bytes, which
// the fuzzer inserts often, would make it most steps of an input.
std::span<const std::uint8_t> somePart(FuzzedDataProvider& input, PartBytes& holder, bool withinLargest, bool joining) {
    if (input.ConsumeBool()) {
        const std::span bytes =
            std::span(holder.fromInput)
                .first(input.ConsumeData(holder.fromInput.data(), input.ConsumeIntegralInRange<std::size_t>(1, 16)));
        if (!withinLargest && bytes.size() >= LogicalFraming::kLengthHeader) {
            const std::size_t declared =
                (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) | (std::size_t{bytes[2]} << 8) | bytes[3];
            if (declared > kFewParts && declared <= LogicalFraming::kMaxMessage) {
                writeLength(bytes, LogicalFraming::kMaxMessage + 1);
            }
        }
        return bytes;
    }
    const std::size_t size = someSize(input, LogicalFraming::kMaxPart + 1, false) % (LogicalFraming::kMaxPart + 2);
    const auto at = writablePattern().subspan(input.ConsumeIntegral<std::uint8_t>(), size);
    // Taken as it is, a part of the pattern declares a length past the largest message, which
    // only repeats the refusal of a length written past it; so it is sent as it is only where it
    // continues a message.
    if (size < LogicalFraming::kLengthHeader || (joining && !input.ConsumeBool())) {
        return at;
    }
    return holder.stamp.emplace(at, someSize(input, kFewParts, false)).part();
}

// How many messages just within the largest size were cut and joined, said once as the run
// ends: so few inputs may draw one that a run's log should show it reached them.
class LargestJoined {
public:
    LargestJoined(const LargestJoined&) = delete;
    LargestJoined& operator=(const LargestJoined&) = delete;
    ~LargestJoined() {
        std::fprintf(stderr, "logical_framing: %zu messages of the largest sizes cut and joined\n", count_);
    }

    static void joined(std::size_t length) { instance().count_ += length > 4 * LogicalFraming::kMaxPart ? 1 : 0; }

private:
    LargestJoined() = default;
    static LargestJoined& instance() {
        static LargestJoined joined;
        return joined;
    }

    std::size_t count_ = 0;
};

// Where round trips join their messages: handed to each new assembler as a spent message, and
// taken back once the joined message is checked, as a session recycles its message storage. The
// largest message then costs neither a fresh 9 MiB nor the page faults of touching it.
std::vector<std::uint8_t>& joinStorage() {
    static std::vector<std::uint8_t> storage;
    return storage;
}

// A message cut into parts and joined again by a fresh assembler. Only the first part, with its
// length header, is put together; every later one is fed straight from the message.
void roundTrip(FuzzedDataProvider& input, bool withinLargest) {
    const std::size_t length = someSize(input, 4 * LogicalFraming::kMaxPart, withinLargest);
    const auto message = someBytes(input, length);
    auto parts = LogicalFraming::parts(message);
    try {
        LogicalFraming::Assembler assembler;
        if (length <= LogicalFraming::kMaxMessage) {
            assembler.recycle(std::move(joinStorage()));
        }
        std::optional<std::vector<std::uint8_t>> joined;
        // Every byte of it that is fed is written first.
        static std::array<std::uint8_t, LogicalFraming::kMaxPart> first;
        std::size_t count = 0;
        while (auto part = parts.next()) {
            require(part->size() >= 1 && part->size() <= LogicalFraming::kMaxPart, "every part fits one frame");
            require(!joined.has_value(), "no part follows the one that completes the message");
            require(part->header().size() == (count == 0 ? LogicalFraming::kLengthHeader : 0),
                    "only the first part carries the length");
            ++count;
            if (part->header().empty()) {
                joined = assembler.feed(part->payload());
            } else {
                part->copyTo(first);
                joined = assembler.feed(std::span(first).first(part->size()));
            }
        }
        require(length <= LogicalFraming::kMaxMessage, "an oversized message is refused");
        require(count == LogicalFraming::partCount(length), "the message has the parts that partCount names");
        require(joined.has_value() && std::ranges::equal(*joined, message), "the parts join to the message");
        require(assembler.idle(), "the assembler is idle after a message");
        joinStorage() = std::move(*joined);
        LargestJoined::joined(length);
    } catch (const WireException& refusal) {
        require(length > LogicalFraming::kMaxMessage, "only an oversized message is refused", refusal.message());
    }
}

// Where the steps of each input join their messages, kept from one input to the next as a
// session keeps its message storage: every message the steps start then finds room already
// there, instead of a fresh allocation cleared to its declared length.
std::vector<std::uint8_t>& feedStorage() {
    static std::vector<std::uint8_t> storage;
    return storage;
}

// Takes the assembler's storage back into `feedStorage` once the steps are over, so none is
// freed with the assembler and the next input finds it. A message cut off by the end of the
// input is taken as it stands: only its storage is kept, so the room for its rest is placed and
// not written. A spent message handed back and not used again comes out as the storage of an
// empty message. Of two, the larger is kept.
void keepStorage(LogicalFraming::Assembler& assembler) {
    const auto keep = [](std::vector<std::uint8_t>&& storage) {
        if (storage.capacity() > feedStorage().capacity()) {
            feedStorage() = std::move(storage);
        }
    };
    while (assembler.missing() > 0) {
        static_cast<void>(assembler.place(std::min(assembler.missing(), LogicalFraming::kMaxPart)));
    }
    if (auto cut = assembler.take()) {
        keep(std::move(cut->message));
    }
    constexpr std::array<std::uint8_t, LogicalFraming::kLengthHeader> kEmptyMessage{};
    auto spent = assembler.feed(kEmptyMessage);
    require(spent.has_value() && spent->empty(), "a message of length 0 is complete and empty at once");
    keep(std::move(*spent));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // One message cut and joined per input. A message of 9 MiB, or a part that declares more
    // than a few parts, is allowed to one input in 256 by a digest of the whole input, not by a
    // byte the fuzzer keeps from a mutation to the next: the inputs that reach one stay in the
    // corpus for their rare coverage, and would otherwise make most runs cost 9 MiB. The fuzzer
    // favours those inputs, so even one in 256 reaches the largest message many times in a
    // run of 20 s, which the count said at the end shows.
    const bool withinLargest = std::hash<std::string_view>{}(tandrel::fuzz::textOf(data, size)) % 256 == 0;
    roundTrip(input, withinLargest);
    LogicalFraming::Assembler assembler;
    assembler.recycle(std::exchange(feedStorage(), {}));
    Model model;
    // Sixteen steps hold a message of the most parts drawn (four) with a refusal in each of its
    // states, its end and a message after it in its recycled storage: every rule of joining.
    // More steps only repeat these; the fuzzer favours them for the hit counts they add, and
    // they took about a fifth of its time.
    constexpr int kSteps = 16;
    for (int step = 0; step < kSteps && input.remaining_bytes() > 0; ++step) {
        PartBytes holder;
        const auto part = somePart(input, holder, withinLargest, !model.idle());
        bool accepted = false;
        const bool completes = model.feed(part, accepted);
        try {
            auto message = assembler.feed(part);
            require(accepted, "the assembler takes only what the rule allows");
            require(message.has_value() == completes && (!message || std::ranges::equal(*message, model.message())),
                    "the assembler completes the message the rule completes");
            if (message && input.ConsumeBool()) {
                assembler.recycle(std::move(*message));
            } else if (message) {
                feedStorage() = std::move(*message);
            }
        } catch (const WireException&) {
            require(!accepted, "the assembler refuses only what the rule refuses");
        } catch (const tandrel::runtime::Failure& other) {
            tandrel::fuzz::unexpected("feed", other);
        }
        require(assembler.idle() == model.idle(), "a refused part leaves the state as it was");
    }
    keepStorage(assembler);
    return 0;
}
