// Opening the next entry while the one before is judged: what was opened comes out whole or with
// its failure, and every reader it opened is closed, whether or not anyone took it.
#include "core/transfer/MemoryContent.h"
#include "core/transfer/TransferTestSupport.h"

#include "crypto/Blake2b.h"
#include "transfer/model/ContentAccessException.h"
#include "transfer/stream/EntryOpenAhead.h"
#include "transfer/stream/TransferSource.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tandrel::transfer::test {
namespace {

// Content of three entries; "broken" fails its first read, "gone" cannot be opened. Counts the
// readers opened and closed.
class CountingContent final : public ContentReader {
public:
    ContentReference retain(const ContentReference& reference, std::stop_token) override { return reference; }

    std::unique_ptr<AssetReader> open(const ContentReference& reference, std::stop_token) override {
        if (reference.token() == "gone") {
            throw ContentAccessException(ContentAccessFailure::UNAVAILABLE, "content is gone");
        }
        ++opened;
        return std::make_unique<Reader>(*this, reference.token() == "broken");
    }

    std::atomic<int> opened{0};
    std::atomic<int> closed{0};

private:
    class Reader final : public AssetReader {
    public:
        Reader(CountingContent& owner, bool broken) : owner_(owner), broken_(broken) {}
        std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                          std::stop_token) override {
            if (broken_) {
                throw ContentAccessException(ContentAccessFailure::IO_ERROR, "read failed");
            }
            if (done_) {
                return -1;
            }
            const auto bytes = pattern(10, 4);
            std::copy_n(bytes.begin(), std::min<std::int32_t>(length, 10), buffer.begin() + offset);
            done_ = true;
            return std::min<std::int32_t>(length, 10);
        }
        void close() override { ++owner_.closed; }

    private:
        CountingContent& owner_;
        bool broken_;
        bool done_ = false;
    };
};

struct Fixture {
    Fixture()
        : content(std::make_shared<CountingContent>()),
          source(SelectedContent(TransferManifest("kaynak", {"a", "broken", "gone"},
                                                  {file("a", "a.bin"), file("broken", "b.bin"), file("gone", "c.bin")}),
                                 {{"a", ContentReference("a")},
                                  {"broken", ContentReference("broken")},
                                  {"gone", ContentReference("gone")}}),
                 content) {}

    const TransferEntry& entry(const std::string& id) const { return *source.content().manifest().findEntry(id); }

    std::shared_ptr<CountingContent> content;
    TransferSource source;
};

TEST(EntryOpenAhead, HandsOverTheOpenedEntryOrItsFailure) {
    struct Row {
        const char* name;
        std::string entry;
        std::optional<ContentAccessFailure> failure;
    };
    const Row rows[] = {
        {"opened and read", "a", std::nullopt},
        {"the first read fails", "broken", ContentAccessFailure::IO_ERROR},
        {"it cannot be opened", "gone", ContentAccessFailure::UNAVAILABLE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        EntryOpenAhead ahead;
        ahead.start(fixture.source, fixture.entry(row.entry), {});
        // Starting the same entry again changes nothing, and asking for another one (an entry sent
        // once more) leaves it for its turn.
        ahead.start(fixture.source, fixture.entry(row.entry), {});
        EXPECT_FALSE(ahead.take("another"));
        try {
            auto opened = ahead.take(row.entry);
            ASSERT_TRUE(opened);
            EXPECT_FALSE(row.failure);
            EXPECT_EQ(opened->first.data, pattern(10, 4));
            EXPECT_TRUE(opened->first.filled.size == 10);
            // Hashed ahead too: the chunk's digest, and the entry's digest fed with the same bytes.
            EXPECT_EQ(opened->firstDigest, crypto::Blake2b::hash256(pattern(10, 4)));
            opened->whole.update(pattern(3, 9));
            auto both = pattern(10, 4);
            const auto more = pattern(3, 9);
            both.insert(both.end(), more.begin(), more.end());
            EXPECT_EQ(opened->whole.finish(), crypto::Blake2b::hash256(both));
            opened->reader->close();
        } catch (const ContentAccessException& failure) {
            EXPECT_EQ(failure.reason(), row.failure);
        }
        EXPECT_FALSE(ahead.take(row.entry)) << "taken once";
        EXPECT_EQ(fixture.content->opened.load(), row.entry == "gone" ? 0 : 1);
        EXPECT_EQ(fixture.content->closed.load(), fixture.content->opened.load());
    }
}

TEST(EntryOpenAhead, AReaderNobodyTookIsClosed) {
    Fixture fixture;
    {
        EntryOpenAhead ahead;
        ahead.start(fixture.source, fixture.entry("a"), {});
        // Another entry takes its place: the first one's reader is closed.
        ahead.start(fixture.source, fixture.entry("broken"), {});
        ahead.start(fixture.source, fixture.entry("a"), {});
    }
    EXPECT_EQ(fixture.content->opened.load(), 3);
    EXPECT_EQ(fixture.content->closed.load(), 3);
}

} // namespace
} // namespace tandrel::transfer::test
