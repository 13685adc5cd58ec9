// What one decode may allocate: a hostile peer sends messages of at most 9,437,184 bytes, and no
// decode of one may hold more than four times its size at once. This binary counts every
// allocation of the process, so it holds nothing but these cases.
#include "wire/CborWriter.h"
#include "wire/LogicalFraming.h"
#include "wire/MsgCodec.h"
#include "wire/TransferRequest.h"
#include "wire/WireException.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* counted(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    const auto live = liveBytes.fetch_add(::malloc_usable_size(block)) + ::malloc_usable_size(block);
    auto peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return block;
}

void uncounted(void* block) noexcept {
    if (block != nullptr) {
        liveBytes.fetch_sub(::malloc_usable_size(block));
        std::free(block);
    }
}

} // namespace

void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void operator delete(void* block) noexcept {
    uncounted(block);
}
void operator delete[](void* block) noexcept {
    uncounted(block);
}
void operator delete(void* block, std::size_t) noexcept {
    uncounted(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    uncounted(block);
}

namespace tandrel::wire {
namespace {

constexpr std::size_t kMax = LogicalFraming::kMaxMessage;
// The decoded message object and the codec's own bookkeeping, whatever the lists hold.
constexpr std::size_t kFixedCost = 4'096;

// The most a decode of `message` held at once beyond what was live before it.
std::size_t decodePeak(const std::vector<std::uint8_t>& message) {
    const auto before = liveBytes.load();
    peakBytes.store(before);
    try {
        MsgCodec::instance().decode(message);
    } catch (const WireException&) {
    }
    return peakBytes.load() - before;
}

// A TransferRequest body written item by item, so that it can be anything a peer may send.
class RequestBytes {
public:
    RequestBytes() : out_(bytes_) { bytes_.push_back(TransferRequest::kTypeCode); }

    RequestBytes& map(std::uint64_t size) { return head(0xa0, size); }
    RequestBytes& array(std::uint64_t size) { return head(0x80, size); }
    RequestBytes& text(const std::string& value) {
        out_.text(value);
        return *this;
    }
    RequestBytes& null() {
        bytes_.push_back(0xf6);
        return *this;
    }
    RequestBytes& entry(const std::string& id) {
        return map(4).text("id").text(id).text("relativePath").text(id).text("kind").text("FILE").text("size").null();
    }
    std::size_t size() const { return bytes_.size(); }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    RequestBytes& head(std::uint8_t major, std::uint64_t size) {
        out_.head(major >> 5, size);
        return *this;
    }

    std::vector<std::uint8_t> bytes_;
    CborWriter out_;
};

// Distinct short names: "0", "1", ... in base 36.
std::string nameOf(std::size_t n) {
    std::string name;
    do {
        name.insert(name.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
        n /= 36;
    } while (n != 0);
    return name;
}

// Entries as small as a valid entry can be, as many as fit in one message.
std::vector<std::uint8_t> smallestEntries(bool rootsFirst) {
    const std::size_t per = RequestBytes().entry("zzzz").size() - 1 + 5;
    const std::size_t count = (kMax - 64) / per;
    RequestBytes body;
    body.map(3).text("transferId").text("t");
    const auto roots = [&] {
        body.text("rootIds").array(count);
        for (std::size_t i = 0; i < count; ++i) {
            body.text(nameOf(i));
        }
    };
    if (rootsFirst) {
        roots();
    }
    body.text("entries").array(count);
    for (std::size_t i = 0; i < count; ++i) {
        body.entry(nameOf(i));
    }
    if (!rootsFirst) {
        roots();
    }
    return body.take();
}

// A message built item by item from its type byte, as a peer may send it.
std::vector<std::uint8_t> listBody(std::uint8_t type, const std::string& key,
                                   const std::vector<std::uint8_t>& element) {
    std::vector<std::uint8_t> bytes{type};
    CborWriter out(bytes);
    out.head(5, 1);
    out.text(key);
    const std::size_t head = bytes.size() + 5;
    const std::size_t count = (kMax - head) / element.size();
    out.head(4, count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), element.begin(), element.end());
    }
    return bytes;
}

std::vector<std::uint8_t> itemOf(const std::function<void(CborWriter&)>& write) {
    std::vector<std::uint8_t> bytes;
    CborWriter out(bytes);
    write(out);
    return bytes;
}

TEST(DecodeMemoryTest, NoListOfAPeerHoldsMoreThanFourTimesItsMessageWhileDecoded) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> message;
    };
    std::vector<Row> rows;
    {
        // Millions of empty root ids before the one entry they would have to name.
        const std::size_t tail = RequestBytes().text("entries").array(1).entry("a").size() - 1;
        const std::size_t head = RequestBytes().map(3).text("transferId").text("t").text("rootIds").array(kMax).size();
        const std::size_t count = kMax - head - tail;
        RequestBytes body;
        body.map(3).text("transferId").text("t").text("rootIds").array(count);
        for (std::size_t i = 0; i < count; ++i) {
            body.text("");
        }
        rows.push_back({"empty root ids", body.text("entries").array(1).entry("a").take()});
    }
    {
        // The same key again and again: each list read replaces the one before.
        RequestBytes body;
        const std::size_t repeats = 64;
        body.map(repeats + 2).text("transferId").text("t");
        const std::size_t per = (kMax - 64) / repeats - 16;
        for (std::size_t r = 0; r < repeats; ++r) {
            body.text("rootIds").array(per);
            for (std::size_t i = 0; i < per; ++i) {
                body.text("");
            }
        }
        rows.push_back({"repeated root id lists", body.text("entries").array(1).entry("a").take()});
    }
    rows.push_back(
        {"versions of a hello", listBody(0x01, "versions", itemOf([](CborWriter& out) { out.integer(2); }))});
    rows.push_back({"decisions of an offer reply", listBody(0x06, "items", itemOf([](CborWriter& out) {
                                                                out.head(5, 2);
                                                                out.text("sourceKey");
                                                                out.text("");
                                                                out.text("kind");
                                                                out.text("NEW");
                                                            }))});
    rows.push_back({"assets of an offer", listBody(0x05, "batch", itemOf([](CborWriter& out) {
                                                       out.head(5, 5);
                                                       out.text("sourceKey");
                                                       out.text("");
                                                       out.text("fileName");
                                                       out.text("");
                                                       out.text("size");
                                                       out.null();
                                                       out.text("createdAt");
                                                       out.integer(0);
                                                       out.text("groupKey");
                                                       out.null();
                                                   }))});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LE(row.message.size(), kMax);
        const auto peak = decodePeak(row.message);
        EXPECT_LE(peak, 4 * row.message.size() + kFixedCost)
            << "peak " << peak << " for " << row.message.size() << " bytes";
    }
}

// A valid manifest of the smallest entries holds more than four times its message by the model's
// own nature (an entry in memory with its index is some 180 bytes for 38 on the wire); what is
// checked is that decoding adds nothing beyond it: no copy of the lists, no doubling storage.
TEST(DecodeMemoryTest, TheSmallestValidEntriesCostOnlyWhatTheManifestHolds) {
    for (const bool rootsFirst : {true, false}) {
        SCOPED_TRACE(rootsFirst ? "roots first" : "roots last");
        const auto message = smallestEntries(rootsFirst);
        ASSERT_LE(message.size(), kMax);
        EXPECT_NO_THROW(MsgCodec::instance().decode(message));
        const auto peak = decodePeak(message);
        EXPECT_LE(peak, 8 * message.size()) << "peak " << peak << " for " << message.size() << " bytes";
    }
}

} // namespace
} // namespace tandrel::wire
