#include "core/transfer/SinkFixture.h"

#include "store/DatabaseException.h"
#include "transfer/files/IosFileInfo.h"
#include "transfer/files/IosFiles.h"

#include <optional>

namespace tandrel::transfer::test {
namespace {

class IosTransferSinkTreeTest : public SinkTest {
protected:
    static TransferEntry folderAt(std::string id, std::string path) {
        return sized(std::move(id), std::move(path), 0, TransferContentKind::FOLDER);
    }

    // A chain of `depth` nested folders with one file at its bottom.
    static TransferManifest chain(std::size_t depth) {
        std::vector<TransferEntry> entries;
        std::string path = "d";
        for (std::size_t level = 0; level < depth; ++level) {
            entries.push_back(folderAt("folder-" + std::to_string(level), path));
            path += "/d";
        }
        entries.push_back(sized("file", path.substr(0, path.size() - 1) + "f.txt", 3));
        return TransferManifest("4f1c2a7b9d0e4c3f8a6b5d2e1f0a9b8c", {"folder-0"}, std::move(entries));
    }

    // `chains` chains of `depth` nested folders, listed level by level: every chain's first folder,
    // then every chain's second, and so on; more chains than the sink keeps folders open.
    static TransferManifest interleaved(std::size_t chains, std::size_t depth) {
        std::vector<TransferEntry> entries;
        std::vector<std::string> roots;
        std::vector<std::string> paths(chains);
        for (std::size_t level = 0; level < depth; ++level) {
            for (std::size_t c = 0; c < chains; ++c) {
                paths[c] += level == 0 ? "c" + std::to_string(c) : "/d";
                entries.push_back(folderAt(std::to_string(c) + "-" + std::to_string(level), paths[c]));
                if (level == 0) {
                    roots.push_back(entries.back().id());
                }
            }
        }
        return TransferManifest("5a2d3b8c0e1f4d5a9b7c6e3f2a1b0c9d", roots, std::move(entries));
    }

    // A spine of `depth` nested folders listed first, then one folder beside each level: going back
    // up the spine needs folders that were opened long before.
    static TransferManifest comb(std::size_t depth) {
        std::vector<TransferEntry> entries;
        std::string path = "s";
        for (std::size_t level = 0; level < depth; ++level) {
            entries.push_back(folderAt("spine-" + std::to_string(level), path));
            path += "/s";
        }
        for (std::size_t level = 0; level < depth; ++level) {
            entries.push_back(folderAt("side-" + std::to_string(level), entries[level].relativePath() + "/side"));
        }
        return TransferManifest("6b3e4c9d1f2a5e6b0c8d7f4a3b2c1d0e", {"spine-0"}, std::move(entries));
    }
};

// Each folder is made from its open parent, and a tree is prepared one subtree after another
// whatever order its manifest lists it in, with the folders on the way kept open: a preparation
// opens about one directory per folder. Walking from the root again, as an emptied cache made it,
// opened over a million here for the chains listed level by level.
TEST_F(IosTransferSinkTreeTest, APreparationOpensAboutOneDirectoryPerFolderInAnyOrder) {
    struct Row {
        std::string name;
        TransferManifest manifest;
        // Opens allowed for each entry, beyond a few for the root, the transfer folder and a file.
        std::size_t perEntry;
    };
    const std::vector<Row> rows{
        {"a chain 2,000 deep", chain(2'000), 1},
        {"65 chains 100 deep, listed level by level", interleaved(65, 100), 1},
        {"a spine 600 deep listed before the folders beside it", comb(600), 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto& entries = row.manifest.entries();
        auto receiving = sink(row.manifest);
        const auto before = IosFiles::directoryOpens();
        const auto states = receiving->prepare();
        const auto opens = IosFiles::directoryOpens() - before;
        EXPECT_LE(opens, row.perEntry * entries.size() + 16);

        // In manifest order, every folder where the manifest puts it, and the store holds its place.
        const auto directory = *job(row.manifest).directory;
        ASSERT_EQ(states.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            ASSERT_EQ(states[i].entryId(), entries[i].id());
            const auto place = directory + "/" + entries[i].relativePath();
            if (entries[i].kind() != TransferContentKind::FOLDER) {
                EXPECT_FALSE(states[i].result());
                EXPECT_EQ(entryRow(row.manifest, entries[i].id()).saved_path, place);
                continue;
            }
            ASSERT_TRUE(states[i].result()) << i;
            EXPECT_EQ(states[i].result()->status(), TransferItemStatus::VERIFIED);
            ASSERT_EQ(states[i].result()->savedPath(), place) << i;
        }
        std::size_t last = entries.size() - 1;
        while (entries[last].kind() != TransferContentKind::FOLDER) {
            --last;
        }
        // Through descriptors, as the sink made it: the whole path may be longer than a path the
        // system takes at once.
        IosFiles files(destination_.string());
        files.prepare(false);
        const auto deepest = files.info(*states[last].result()->savedPath());
        ASSERT_TRUE(deepest);
        EXPECT_TRUE(deepest->directory());
    }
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
