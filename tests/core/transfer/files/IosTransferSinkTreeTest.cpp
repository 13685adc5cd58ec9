#include "core/transfer/SinkFixture.h"

#include "store/DatabaseException.h"

#include <sys/resource.h>

#include <chrono>
#include <optional>

namespace tandrel::transfer::test {
namespace {

using namespace std::chrono_literals;

class IosTransferSinkTreeTest : public SinkTest {
protected:
    // A chain of `depth` nested folders with one file at its bottom.
    static TransferManifest chain(std::size_t depth) {
        std::vector<TransferEntry> entries;
        std::string path = "d";
        for (std::size_t level = 0; level < depth; ++level) {
            entries.push_back(sized("folder-" + std::to_string(level), path, 0, TransferContentKind::FOLDER));
            path += "/d";
        }
        entries.push_back(sized("file", path.substr(0, path.size() - 1) + "f.txt", 3));
        return TransferManifest("4f1c2a7b9d0e4c3f8a6b5d2e1f0a9b8c", {"folder-0"}, std::move(entries));
    }

    static std::chrono::microseconds threadCpu() {
        rusage used{};
        getrusage(RUSAGE_THREAD, &used);
        return std::chrono::seconds(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
               std::chrono::microseconds(used.ru_utime.tv_usec + used.ru_stime.tv_usec);
    }
};

// Each folder is made from its open parent, so a deep tree costs one step per entry: preparing it
// costs a small multiple of merely storing the request, whose paths alone are megabytes at this
// depth. Walking every folder again from the root cost about a minute of CPU here, hundreds of
// times the storing; the bound is relative, so a slow, loaded or sanitized build keeps it.
TEST_F(IosTransferSinkTreeTest, ADeepChainOfFoldersPreparesInOnePass) {
    constexpr std::size_t kDepth = 2'000;
    const auto manifest = chain(kDepth);
    const auto elsewhere = store::openStore(madeDirectory(scratch_ / "elsewhere"), [] { return std::int64_t{1}; });
    elsewhere->upsertPeer(identity(1).staticPublic(), "Salon");
    auto start = threadCpu();
    elsewhere->transfers().begin(manifest, identity(1), TransferDirection::RECEIVE, destination_.string());
    const auto storing = threadCpu() - start;
    elsewhere->close();

    auto receiving = sink(manifest);
    start = threadCpu();
    const auto states = receiving->prepare();
    const auto preparing = threadCpu() - start;
    EXPECT_LT(preparing, 30 * storing + 100ms);

    ASSERT_EQ(states.size(), kDepth + 1);
    for (std::size_t level = 0; level < kDepth; ++level) {
        ASSERT_TRUE(states[level].result()) << level;
        EXPECT_EQ(states[level].result()->status(), TransferItemStatus::VERIFIED);
    }
    EXPECT_FALSE(states.back().result());
    // The deepest folder is where the manifest puts it, and the store holds its place.
    const auto deepest = *states[kDepth - 1].result()->savedPath();
    EXPECT_TRUE(fs::is_directory(destination_ / deepest));
    EXPECT_EQ(std::count(deepest.begin(), deepest.end(), '/'), static_cast<std::ptrdiff_t>(kDepth));
    EXPECT_EQ(entryRow(manifest, "file").saved_path, deepest + "/f.txt");
}

// The folders and files of a first preparation are made while the store is free: another
// connection writes in the middle of it without waiting for the sink's commit.
TEST_F(IosTransferSinkTreeTest, TheDiskWorkOfAPreparationHoldsNoStoreTransaction) {
    std::vector<TransferEntry> entries{sized("folder", "Albüm", 0, TransferContentKind::FOLDER)};
    for (int i = 0; i < 5; ++i) {
        entries.push_back(sized("photo-" + std::to_string(i), "Albüm/" + std::to_string(i) + ".jpg", 10));
    }
    const TransferManifest manifest("b3c9d0e1f2a34b5c6d7e8f9a0b1c2d3e", {"folder"}, entries);
    const auto other = store::openStore(scratch_ / "state", [] { return std::int64_t{2'000}; });
    int writes = 0;
    std::optional<std::string> blocked;
    // The free-space query is disk work the plan of every file entry does.
    IosTransferSink receiving(destination_.string(), manifest, identity(1), store_, [&](int) {
        if (!blocked) {
            try {
                other->upsertPeer(identity(2 + writes).staticPublic(), "Mutfak");
                ++writes;
            } catch (const store::DatabaseException& failure) {
                blocked = failure.what();
            }
        }
        return free_.load();
    });
    receiving.prepare();
    EXPECT_EQ(blocked, std::nullopt);
    EXPECT_EQ(writes, 5);
    other->close();
}

} // namespace
} // namespace tandrel::transfer::test
