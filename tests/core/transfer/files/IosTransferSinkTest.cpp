/*
 * Drives an IosTransferSink against real files and a real journal, and compares what it returns
 * with what it leaves in both. A receive goes in order: prepare() reserves the transfer folder and
 * a place for the entries, writeChunk() fills a partial file and journals checkpoints, complete()
 * or fail() settles an entry, and results() ends the receive. Most tests follow that path with one
 * step disturbed: a bad chunk, a full disk, a name already taken, a link in the way. The
 * destination folder, the journal and the free space the sink is told of come from the fixture, so
 * a second sink on the same manifest resumes the first one's job.
 */
#include "core/transfer/SinkFixture.h"

#include "runtime/Failure.h"
#include "transfer/model/ContentManifestBuilder.h"
#include "transfer/model/SafeName.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <set>

namespace tandrel::transfer {
namespace {

using namespace test;

// t1: folder "Photos" with a 10 MiB photo, a text of 5 bytes and an empty file at the top.
TransferManifest receivedManifest() {
    // e1 is left out of the root ids because it lies inside Photos. With chunks of 8 MiB the photo
    // takes one full chunk and a last one of 2 MiB, so both kinds are met.
    return TransferManifest("t1", {"e0", "e2", "e3"},
                            {sized("e0", "Photos", 0, TransferContentKind::FOLDER),
                             sized("e1", "Photos/a.jpg", 10 * 1'048'576, TransferContentKind::PHOTO),
                             sized("e2", "b.txt", 5), sized("e3", "empty", 0)});
}

class IosTransferSinkTest : public SinkTest {
protected:
    // The transfer folder an earlier run reserved for `manifest`, holding a file `taken` by now.
    fs::path reservedFolderHolding(const TransferManifest& manifest, const std::string& taken) {
        // The name has to be the one the sink derives for the same identity and manifest, or the
        // folder made here would not be the one it looks for.
        const auto name = IosTransferSink::directoryName(identity(1), manifest);
        // The journal row is what makes the folder this job's own. With the folder alone on disk
        // the sink would take it for a stranger's and move on to the next suffix, as
        // TransferFoldersLeftByEarlierJobsAreNotReused shows.
        journal().directory(
            journal()
                .begin(manifest, identity(1), TransferDirection::RECEIVE, IosFiles(destination_.string()).location())
                .id,
            name);
        const auto folder = destination_ / name;
        fs::create_directories(folder);
        writeFile(folder / taken, "old");
        return folder;
    }

    // Has to stay as long as receivedManifest() declares e1, since complete() refuses a size other
    // than the manifest's.
    const std::string photo_ = pattern(10 * 1'048'576);
};

TEST_F(IosTransferSinkTest, ReceivesVerifiesAndPublishesIntoTheTransferFolder) {
    const auto manifest = receivedManifest();
    auto receiver = sink(manifest);
    const auto states = receiver->prepare();

    ASSERT_EQ(states.size(), 4u);
    const auto folderName = IosTransferSink::directoryName(identity(1), manifest);
    // The result is dereferenced next, so a missing one must stop the test here.
    ASSERT_TRUE(states[0].result());
    EXPECT_EQ(states[0].result()->savedPath(), folderName + "/Photos");
    // Preparing settles the folder by itself. The files come back open and without chunks, as no
    // earlier run stored any.
    for (std::size_t i = 1; i < states.size(); ++i) {
        EXPECT_FALSE(states[i].result());
        EXPECT_TRUE(states[i].chunks().empty());
    }
    EXPECT_EQ(job(manifest).state, "TRANSFERRING");
    EXPECT_EQ(job(manifest).directory, folderName);

    writeAll(*receiver, "e1", photo_);
    writeAll(*receiver, "e2", "hello");
    // A full chunk's checkpoint is committed at once; the short last one goes with the completion.
    EXPECT_EQ(journal().chunks(job(manifest).id, "e1").size(), 1u);
    // Nothing shows in the transfer folder before it is verified.
    EXPECT_FALSE(fs::exists(destination_ / folderName / "Photos/a.jpg"));

    const auto photo = receiver->complete("e1", static_cast<std::int64_t>(photo_.size()), digestOf(photo_));
    EXPECT_EQ(photo,
              TransferItemResult("e1", TransferItemStatus::VERIFIED, 10 * 1'048'576, folderName + "/Photos/a.jpg"));
    receiver->complete("e2", 5, digestOf("hello"));
    // No chunk was written for e3. Completion alone has to create the empty file, checked against
    // the digest of no bytes.
    const auto empty = receiver->complete("e3", 0, digestOf(""));
    EXPECT_EQ(empty.savedPath(), folderName + "/empty");

    // The folders kept open for the receive stay open until it ends.
    EXPECT_GT(openUnderDestination(), 0u);
    // This call is what ends the receive: it closes the kept folders and moves the job to
    // COMPLETED, hence the count of open folders before and after it.
    const auto results = receiver->results();
    EXPECT_EQ(results.size(), 4u);
    EXPECT_EQ(openUnderDestination(), 0u);
    EXPECT_EQ(job(manifest).state, "COMPLETED");
    EXPECT_EQ(readFile(destination_ / folderName / "Photos/a.jpg"), photo_);
    EXPECT_EQ(readFile(destination_ / folderName / "b.txt"), "hello");
    EXPECT_EQ(fs::file_size(destination_ / folderName / "empty"), 0u);
    // Access is the owner's alone: read and write on a file, with search added on the folders.
    EXPECT_EQ(modeOf(destination_ / folderName / "b.txt"), 0600u);
    EXPECT_EQ(modeOf(destination_ / folderName), 0700u);
    EXPECT_EQ(modeOf(destination_ / ".tandrel-transfer"), 0700u);
    // The working directory stays, empty; the stored digest is the file's.
    EXPECT_TRUE(fs::is_empty(destination_ / ".tandrel-transfer" / std::to_string(job(manifest).id)));
    EXPECT_EQ(*entryRow(manifest, "e2").digest, digestOf("hello"));
    // A verified entry keeps no checkpoints, as nothing of it is left to resume.
    EXPECT_TRUE(journal().chunks(job(manifest).id, "e1").empty());
}

TEST_F(IosTransferSinkTest, RefusesChunksOutsideTheirPlace) {
    // e1 has a declared size that bounds its chunks. e2 has none, so only the general limits on
    // index, length and digest apply to it.
    const TransferManifest manifest("t1", {"e1", "e2", "e0"},
                                    {sized("e1", "ten", 10 * 1'048'576), sized("e2", "unknown", std::nullopt),
                                     sized("e0", "folder", 0, TransferContentKind::FOLDER)});
    auto receiver = sink(manifest);
    receiver->prepare();

    // The rows run in order on one sink, and those without a refusal are really stored, so e1 has
    // its full length after the seventh row.
    struct Row {
        const char* name;
        std::string entryId;
        std::int32_t index;
        std::size_t size;
        std::size_t digestSize;
        const char* refusal; // none: taken
    };
    // Chunk 1 of e1 starts at 8 MiB and may carry 2 MiB, which ends exactly at the declared 10
    // MiB. One byte more passes the end, and chunk 2 would start at 16 MiB. The far chunk of e2 is
    // taken although nothing was written before it, because an entry of unknown size has no end to
    // pass.
    const Row rows[] = {
        {"largest index", "e2", 2'147'483'647, 1, 32, "invalid transfer chunk"},
        {"negative index", "e2", -1, 1, 32, "invalid transfer chunk"},
        {"empty data", "e2", 0, 0, 32, "invalid transfer chunk"},
        {"one byte over a chunk", "e2", 0, kChunk + 1, 32, "invalid transfer chunk"},
        {"short digest", "e2", 0, 1, 31, "invalid transfer chunk"},
        {"full chunk", "e1", 0, kChunk, 32, nullptr},
        {"last chunk exactly", "e1", 1, 2 * 1'048'576, 32, nullptr},
        {"last chunk one byte long", "e1", 1, 2 * 1'048'576 + 1, 32, "chunk exceeds manifest"},
        {"chunk after the end", "e1", 2, 1, 32, "chunk exceeds manifest"},
        {"unknown size, far chunk", "e2", 2, 2 * 1'048'576 + 1, 32, nullptr},
        {"folder", "e0", 0, 1, 32, "folder cannot carry data"},
        {"unknown entry", "nope", 0, 1, 32, "unknown transfer entry"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> data(row.size, 7);
        // The digest is filler that does not belong to the data. The rows that are taken show that
        // writeChunk() looks at its length, 32 bytes, and does not compare it with the bytes.
        const std::vector<std::uint8_t> digest(row.digestSize, 1);
        if (row.refusal == nullptr) {
            receiver->writeChunk(row.entryId, row.index, data, digest);
        } else {
            expectStorageFailure([&] { receiver->writeChunk(row.entryId, row.index, data, digest); },
                                 TransferFailure::IO_ERROR, row.refusal);
        }
    }
    // The refused longer chunk left nothing behind: 8 MiB and 2 MiB make up the whole file.
    EXPECT_EQ(fs::file_size(partialOf(manifest, "e1")), static_cast<std::uintmax_t>(10 * 1'048'576));
}

TEST_F(IosTransferSinkTest, KeepsFreeSpaceInReserve) {
    const auto manifest = receivedManifest();
    auto receiver = sink(manifest);
    receiver->prepare();
    const auto data = bytes("hello");
    // Five bytes above the reserve are just enough for "hello"; with four the write would eat one
    // byte into the reserve and is refused.
    free_ = IosTransferSink::kSpaceReserve + 5;
    receiver->writeChunk("e2", 0, data, digestOf("hello"));
    free_ = IosTransferSink::kSpaceReserve + 4;
    expectStorageFailure([&] { receiver->writeChunk("e2", 0, data, digestOf("hello")); }, TransferFailure::NO_SPACE);
    // The check above was given no text to compare, so the same refusal is provoked again to read
    // its message.
    try {
        receiver->writeChunk("e2", 0, data, digestOf("hello"));
    } catch (const TransferStorageException& failure) {
        EXPECT_EQ(std::string(failure.what()), "receive disk is full");
    }
    // As the receiver does after a failure; the receive's folders close with it.
    receiver->pause();
    EXPECT_EQ(openUnderDestination(), 0u);

    // Planning refuses an entry whose rest does not fit, and takes one that does.
    free_ = IosTransferSink::kSpaceReserve + 5;
    // A second sink takes up the same job, since pause() keeps what was stored. e1 still needs 10
    // MiB with 5 bytes to spare and fails, while e2 comes back open with its one chunk.
    const auto states = sink(manifest)->prepare();
    // A shortage found while planning is that entry's FAILED result and leaves the others alone;
    // the same shortage during a write is thrown.
    EXPECT_EQ(states[1].result(),
              TransferItemResult("e1", TransferItemStatus::FAILED, 0, std::nullopt, TransferFailure::NO_SPACE));
    EXPECT_FALSE(states[2].result());
    EXPECT_EQ(states[2].chunks().size(), 1u);
}

TEST_F(IosTransferSinkTest, ADigestMismatchDiscardsTheEntry) {
    const auto manifest = receivedManifest();
    auto receiver = sink(manifest);
    receiver->prepare();
    // The length is right and one letter differs, so only the digest can tell.
    writeAll(*receiver, "e2", "hellO");
    EXPECT_EQ(receiver->complete("e2", 5, digestOf("hello")),
              TransferItemResult("e2", TransferItemStatus::FAILED, 0, std::nullopt, TransferFailure::CORRUPT));
    // The partial file and its checkpoints have to go together: a checkpoint left alone would
    // claim data that is no longer there.
    EXPECT_FALSE(fs::exists(partialOf(manifest, "e2")));
    EXPECT_TRUE(journal().chunks(job(manifest).id, "e2").empty());
    EXPECT_FALSE(fs::exists(destination_ / IosTransferSink::directoryName(identity(1), manifest) / "b.txt"));

    // Missing data and a wrong size are corrupt too; a declared size other than the manifest's is refused.
    EXPECT_EQ(receiver->complete("e1", 10 * 1'048'576, digestOf(photo_)).failure(), TransferFailure::CORRUPT);
    // The digest does match these four bytes, but the manifest says five. A call that contradicts
    // the manifest throws, while bad data gives the entry a CORRUPT result.
    expectStorageFailure([&] { receiver->complete("e2", 4, digestOf("hell")); }, TransferFailure::IO_ERROR,
                         "completion does not match manifest");
    expectStorageFailure([&] { receiver->complete("e2", 5, std::vector<std::uint8_t>(31)); }, TransferFailure::IO_ERROR,
                         "completion does not match manifest");
    // e3 was neither completed nor failed, so the receive cannot end yet.
    expectStorageFailure([&] { receiver->results(); }, TransferFailure::IO_ERROR, "transfer has unfinished entries");
}

// Completion compares the digest carried along the writes only while the partial file is exactly
// what this sink wrote, in order, and synced; otherwise it reads the file back. A staged chunk
// spares the write only when the same bytes are then written.
TEST_F(IosTransferSinkTest, CompletionTrustsOnlyTheBytesItWroteItself) {
    const auto manifest = receivedManifest();
    // The photo is cut where the sink's chunks divide it: 8 MiB, then the remaining 2 MiB.
    const auto first = bytes(std::string_view(photo_).substr(0, kChunk));
    const auto second = bytes(std::string_view(photo_).substr(kChunk));
    struct Row {
        const char* name;
        // The owning pointer comes by reference so that a row can put another sink in its place
        // halfway; the code after the row then completes with that one.
        std::function<void(std::unique_ptr<IosTransferSink>&, const TransferManifest&)> write;
        // Without a value the entry has to verify, and its published bytes are compared too.
        std::optional<TransferFailure> failure;
    };
    const auto put = [](IosTransferSink& sink, std::int32_t index, const std::vector<std::uint8_t>& data) {
        sink.writeChunk("e1", index, data, crypto::Blake2b::hash256(data));
    };
    const auto inOrder = [&](IosTransferSink& sink) {
        put(sink, 0, first);
        put(sink, 1, second);
    };
    const Row rows[] = {
        {"written in order by this sink", [&](auto& sink, const TransferManifest&) { inOrder(*sink); }, std::nullopt},
        {"changed on disk after the last write",
         [&](auto& sink, const TransferManifest& written) {
             inOrder(*sink);
             // Opening for reading as well as writing keeps the content, where writing alone would
             // truncate the file. The stream closes as the lambda returns, so the changed byte is
             // in the file before complete() runs.
             std::fstream file(partialOf(written, "e1"), std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(5);
             file.put('#');
         },
         TransferFailure::CORRUPT},
        {"written out of order",
         [&](auto& sink, const TransferManifest&) {
             // The file ends up right, but a digest carried along in the order of the writes would
             // cover the second chunk before the first and refuse a good file.
             put(*sink, 1, second);
             put(*sink, 0, first);
         },
         std::nullopt},
        {"the first chunk stored by an earlier sink",
         [&](auto& sink, const TransferManifest& written) {
             put(*sink, 0, first);
             // The parameter hides the fixture's sink(), hence this->. The assignment destroys the
             // earlier sink, and the new one has itself written only the second chunk, so it holds
             // no digest of the whole file.
             sink = this->sink(written);
             // A new sink has to be prepared before it takes chunks, even when the job is already
             // under way.
             sink->prepare();
             put(*sink, 1, second);
         },
         std::nullopt},
        {"staged, then written",
         [&](auto& sink, const TransferManifest&) {
             put(*sink, 0, first);
             sink->stageChunk("e1", 1, second);
             put(*sink, 1, second);
         },
         std::nullopt},
        {"staged with other bytes than those then written",
         [&](auto& sink, const TransferManifest&) {
             put(*sink, 0, first);
             // The length equals that of the real chunk, so only the content tells them apart. Had
             // the staged bytes been kept, the file would end in 0x55 and fail its digest.
             const std::vector<std::uint8_t> other(second.size(), 0x55);
             sink->stageChunk("e1", 1, other);
             put(*sink, 1, second);
         },
         std::nullopt},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new transfer id gives each row its own job and folder, so no partial file or
        // checkpoint carries over from the row before.
        const TransferManifest fresh("t-" + std::to_string(++round), manifest.rootIds(), manifest.entries());
        auto receiver = sink(fresh);
        receiver->prepare();
        row.write(receiver, fresh);
        const auto result = receiver->complete("e1", static_cast<std::int64_t>(photo_.size()), digestOf(photo_));
        EXPECT_EQ(result.failure(), row.failure);
        if (!row.failure) {
            EXPECT_EQ(readFile(destination_ / IosTransferSink::directoryName(identity(1), fresh) / "Photos/a.jpg"),
                      photo_);
        }
    }
}

// A checked chunk's check runs once its bytes are in the partial file. One that fails it is not
// stored; its entry fails, and the chunk is then stored as written again.
TEST_F(IosTransferSinkTest, AChunkCheckedWhileItIsWrittenIsStoredOnlyWhenItsCheckPasses) {
    const auto manifest = receivedManifest();
    struct Row {
        const char* name;
        bool passes;
    };
    const Row rows[] = {{"the check passes", true}, {"the check fails", false}};
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TransferManifest fresh("t-checked-" + std::to_string(++round), manifest.rootIds(), manifest.entries());
        auto receiver = sink(fresh);
        receiver->prepare();
        auto data = bytes("hello");
        std::string seen;
        const std::function<bool()> check = [&] {
            // Keeps what the partial file held at the moment of the check, to be compared once the
            // call has returned.
            seen = readFile(partialOf(fresh, "e2"));
            return row.passes;
        };
        // The verdict of the check is returned, not thrown, so the caller has to act on false.
        EXPECT_EQ(receiver->writeCheckedChunk("e2", 0, data, digestOf("hello"), check), row.passes);
        EXPECT_EQ(seen, "hello");
        if (!row.passes) {
            // Failing the entry is the caller's step. It removes the partial file, and the entry
            // then starts again from nothing, so a failure does not bar it for the rest of the
            // receive.
            EXPECT_EQ(receiver->fail("e2", TransferFailure::CORRUPT).failure(), TransferFailure::CORRUPT);
            EXPECT_FALSE(fs::exists(partialOf(fresh, "e2")));
            receiver->writeChunk("e2", 0, data, digestOf("hello"));
        }
        EXPECT_EQ(receiver->complete("e2", 5, digestOf("hello")).status(), TransferItemStatus::VERIFIED);
        EXPECT_EQ(readFile(destination_ / IosTransferSink::directoryName(identity(1), fresh) / "b.txt"), "hello");
    }
}

TEST_F(IosTransferSinkTest, NamesThatWouldShareAPlaceGetSuffixes) {
    const TransferManifest manifest("t2", {"e1", "e2", "e3", "e4", "e5"},
                                    {sized("e1", "Read.txt", 2), sized("e2", "read.txt", 2),
                                     sized("e3", "caf\xC3\xA9", 2), sized("e4", "cafe\xCC\x81", 2),
                                     sized("e5", "taken.txt", 2)});
    // An earlier run reserved the transfer folder, which holds a file by now.
    const auto name = IosTransferSink::directoryName(identity(1), manifest);
    const auto folder = reservedFolderHolding(manifest, "taken.txt");

    auto receiver = sink(manifest);
    receiver->prepare();
    // Each id doubles as its file's content: two bytes, as declared, and different for every
    // entry.
    for (const char* id : {"e1", "e2", "e3", "e4", "e5"}) {
        writeAll(*receiver, id, id);
    }
    std::set<std::string> saved;
    for (const char* id : {"e1", "e2", "e3", "e4", "e5"}) {
        SCOPED_TRACE(id);
        saved.insert(*receiver->complete(id, 2, digestOf(id)).savedPath());
    }
    // Read.txt and read.txt differ only in letter case, and the two spellings of café only in how
    // the accent is encoded: as one character, or as e with a combining accent. The later one of
    // each pair gets (1), and so does taken.txt, whose name is held by the file on disk. Each
    // keeps its own spelling before the suffix.
    EXPECT_EQ(saved,
              (std::set<std::string>{name + "/Read.txt", name + "/read (1).txt", name + "/caf\xC3\xA9",
                                     name + "/" + SafeName::withSuffix("cafe\xCC\x81", 1), name + "/taken (1).txt"}));
    EXPECT_EQ(readFile(folder / "taken.txt"), "old");
}

TEST_F(IosTransferSinkTest, ManyNamesOfOneKeyTakeTheNextFreeSuffixesInOrder) {
    // Five spellings of one name, which count as the same place when letter case is ignored.
    const std::vector<std::string> names{"Read.txt", "read.txt", "READ.txt", "rEaD.txt", "reaD.txt"};
    std::vector<std::string> ids;
    std::vector<TransferEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ids.push_back("e" + std::to_string(i));
        entries.push_back(sized(ids.back(), names[i], 2));
    }
    const TransferManifest manifest("t3", ids, entries);
    const auto name = IosTransferSink::directoryName(identity(1), manifest);
    // Occupies suffix 2 beforehand. The first two entries get the plain name and (1), the third
    // finds (2) taken and gets (3), and the rest go on with (4) and (5).
    reservedFolderHolding(manifest, "READ (2).txt");

    auto receiver = sink(manifest);
    receiver->prepare();
    std::vector<std::string> saved;
    for (const auto& id : ids) {
        writeAll(*receiver, id, id);
        saved.push_back(*receiver->complete(id, 2, digestOf(id)).savedPath());
    }
    EXPECT_EQ(saved, (std::vector<std::string>{name + "/Read.txt", name + "/read (1).txt", name + "/READ (3).txt",
                                               name + "/rEaD (4).txt", name + "/reaD (5).txt"}));
}

// A first preparation reserves its places a group at a time; more entries than one group still get
// one stored place each, all different, in manifest order.
TEST_F(IosTransferSinkTest, AFirstPreparationOfManyEntriesReservesEveryPlace) {
    // Two full groups and three entries more, so the last group is a partial one.
    const std::size_t count = 2 * IosTransferSink::kFreshEntriesPerCommit + 3;
    std::vector<std::string> ids;
    std::vector<TransferEntry> entries;
    // Names that differ only in letter case: one key, so every entry after the first needs a suffix.
    const auto variant = [](std::size_t i) {
        // Bit n of i turns letter n into a capital: i = 5 sets bits 0 and 2 and gives AbCdefghijk.
        // Eleven letters allow 2,048 spellings, and a count above that would repeat names.
        std::string name = "abcdefghijk";
        for (std::size_t bit = 0; bit < name.size(); ++bit) {
            if ((i >> bit) & 1U) {
                name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
            }
        }
        return name;
    };
    for (std::size_t i = 0; i < count; ++i) {
        ids.push_back("e" + std::to_string(i));
        entries.push_back(sized(ids.back(), variant(i) + ".txt", 2));
    }
    const TransferManifest manifest("t4", ids, entries);
    auto receiver = sink(manifest);
    const auto states = receiver->prepare();
    ASSERT_EQ(states.size(), count);
    std::set<std::string> places;
    for (const auto& id : ids) {
        // Read from the store straight after prepare(), with no chunk written, so the place must
        // have been reserved by the preparation.
        const auto place = entryRow(manifest, id).saved_path;
        ASSERT_TRUE(place) << id;
        places.insert(*place);
    }
    EXPECT_EQ(places.size(), count);
    const auto last = entryRow(manifest, ids.back()).saved_path;
    // The first entry keeps the plain name and entry i gets suffix i, so the last one carries
    // count - 1. Another number here would mean that the order or the counting broke between
    // groups.
    EXPECT_TRUE(last->ends_with("/" + variant(count - 1) + " (" + std::to_string(count - 1) + ").txt")) << *last;
}

TEST_F(IosTransferSinkTest, TransferFoldersLeftByEarlierJobsAreNotReused) {
    const auto manifest = receivedManifest();
    const auto base = IosTransferSink::directoryName(identity(1), manifest);
    EXPECT_EQ(base.size(), std::string("Tandrel-").size() + 16);
    // Nothing in the journal ties these two to the job. A folder and a plain file both count as
    // taken, which leaves (2) as the first free name.
    fs::create_directories(destination_ / base);
    writeFile(destination_ / (base + " (1)"), "a file");
    sink(manifest)->prepare();
    EXPECT_EQ(job(manifest).directory, base + " (2)");
    EXPECT_TRUE(fs::is_directory(destination_ / (base + " (2)/Photos")));
}

TEST_F(IosTransferSinkTest, ANameTakenBeforePublicationIsNeverReplaced) {
    const auto manifest = receivedManifest();
    auto receiver = sink(manifest);
    receiver->prepare();
    const auto folder = destination_ / IosTransferSink::directoryName(identity(1), manifest);
    writeAll(*receiver, "e2", "hello");
    // The file appears after prepare() reserved b.txt, so the reservation does not help.
    // Publication itself has to notice the name is taken and go on to (1).
    writeFile(folder / "b.txt", "mine");
    const auto result = receiver->complete("e2", 5, digestOf("hello"));
    EXPECT_EQ(result.savedPath(), folder.filename().string() + "/b (1).txt");
    // The journal has to follow the move, or it would go on naming a file that is not the received
    // one.
    EXPECT_EQ(entryRow(manifest, "e2").saved_path, result.savedPath());
    EXPECT_EQ(readFile(folder / "b.txt"), "mine");
    EXPECT_EQ(readFile(folder / "b (1).txt"), "hello");

    // A link under the reserved name takes it like a file: neither replaced nor followed.
    fs::create_symlink(scratch_ / "outside", folder / "empty");
    // The target of the link does not exist, so a lookup that followed the link would call the
    // name free, and a write through it would create the file outside.
    EXPECT_EQ(receiver->complete("e3", 0, digestOf("")).savedPath(), folder.filename().string() + "/empty (1)");
    EXPECT_TRUE(fs::is_symlink(folder / "empty"));
    EXPECT_EQ(fs::read_symlink(folder / "empty"), scratch_ / "outside");
    EXPECT_FALSE(fs::exists(scratch_ / "outside"));
    EXPECT_EQ(readFile(folder / "empty (1)"), "");
}

TEST_F(IosTransferSinkTest, PlantedLinksLeadNowhere) {
    const auto manifest = receivedManifest();
    auto receiver = sink(manifest);
    receiver->prepare();
    const auto folder = destination_ / IosTransferSink::directoryName(identity(1), manifest);
    const auto outside = scratch_ / "outside";
    fs::create_directory(outside);

    // Written before anything is moved, so that e1 lacks only its completion when Photos is
    // replaced below.
    writeAll(*receiver, "e1", photo_);
    // The hidden working directory replaced by a link.
    fs::rename(destination_ / ".tandrel-transfer", scratch_ / "work");
    fs::create_directory_symlink(outside, destination_ / ".tandrel-transfer");
    // The link leads to a real directory, so a write that followed it could succeed and leave its
    // data there.
    expectStorageFailure([&] { receiver->writeChunk("e2", 0, bytes("hello"), digestOf("hello")); },
                         TransferFailure::IO_ERROR);
    // Removing the link leaves its target alone. The real working directory then goes back, so
    // that the next case fails for its own reason and not for this one.
    fs::remove(destination_ / ".tandrel-transfer");
    fs::rename(scratch_ / "work", destination_ / ".tandrel-transfer");

    // A received folder replaced by a link.
    fs::rename(folder / "Photos", scratch_ / "photos");
    fs::create_directory_symlink(outside, folder / "Photos");
    // The photo's data is all there and correct; only the folder it should be published into has
    // changed.
    expectStorageFailure([&] { receiver->complete("e1", static_cast<std::int64_t>(photo_.size()), digestOf(photo_)); },
                         TransferFailure::IO_ERROR);

    // The partial file replaced by a link to a file that has the right bytes.
    writeFile(outside / "copy", "hello");
    // The name is free because the only write to e2 was refused. The copy has the right size and
    // digest, so nothing but the link itself can make the completion fail.
    fs::create_symlink(outside / "copy", partialOf(manifest, "e2"));
    expectStorageFailure([&] { receiver->complete("e2", 5, digestOf("hello")); }, TransferFailure::IO_ERROR);

    // The one file there is the copy made above, so none of the three attempts put anything in the
    // outside folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_EQ(readFile(outside / "copy"), "hello");
}

TEST_F(IosTransferSinkTest, FoldersAreCompleteInThePlan) {
    const auto manifest = receivedManifest();
    auto receiver = sink(manifest);
    receiver->prepare();
    expectStorageFailure([&] { receiver->complete("e0", 0, digestOf("")); }, TransferFailure::IO_ERROR,
                         "folder cannot carry data");
    // A folder can still be marked as failed, but unlike a file's partial data it stays on disk.
    EXPECT_EQ(receiver->fail("e0", TransferFailure::IO_ERROR).failure(), TransferFailure::IO_ERROR);
    EXPECT_TRUE(fs::is_directory(destination_ / IosTransferSink::directoryName(identity(1), manifest) / "Photos"));
    expectStorageFailure([&] { receiver->fail("nope", TransferFailure::IO_ERROR); }, TransferFailure::IO_ERROR,
                         "unknown transfer entry");
}

TEST_F(IosTransferSinkTest, NothingButCancelWorksBeforePrepare) {
    const auto manifest = receivedManifest();
    auto receiver = sink(manifest);
    expectStorageFailure([&] { receiver->writeChunk("e2", 0, bytes("hello"), digestOf("hello")); },
                         TransferFailure::IO_ERROR, "receive files are not prepared");
    expectStorageFailure([&] { receiver->results(); }, TransferFailure::IO_ERROR, "receive sink is not prepared");
    // Neither call throws without a preparation, so a caller can give up at this point without
    // asking how far it got.
    receiver->pause();
    receiver->cancel();
    // After the refused calls and the cancel there is no job in the journal and no destination
    // folder on disk.
    EXPECT_FALSE(journal().find(identity(1), TransferDirection::RECEIVE, "t1"));
    EXPECT_FALSE(fs::exists(destination_));
    // The destination has to be an absolute path, and the constructor itself refuses a relative
    // one.
    EXPECT_THROW(IosTransferSink("relative", manifest, identity(1), store_), runtime::ArgumentError);
}

// A peer that sends names with invisible or reordering characters gets them saved under the name
// this device's own picker would have given them: one rule on both sides.
TEST_F(IosTransferSinkTest, NamesFromThePeerGetTheSafeFormThePickerGives) {
    const std::string folder = "in\u2067side";
    // U+202E shows the text after it from right to left, so this name would be displayed as
    // faturaexe.pdf while it really ends in .exe.
    const std::string override = "fatura\u202efdp.exe";
    const std::string controls = "a\177\u0085\u200fb.txt";
    const TransferManifest manifest("t-controls", {"e0", "e2"},
                                    {sized("e0", folder, 0, TransferContentKind::FOLDER),
                                     sized("e1", folder + "/" + override, 2), sized("e2", controls, 2)});
    auto receiver = sink(manifest);
    receiver->prepare();
    std::vector<std::string> saved;
    for (const char* id : {"e1", "e2"}) {
        writeAll(*receiver, id, id);
        saved.push_back(*receiver->complete(id, 2, digestOf(id)).savedPath());
    }

    ContentManifestBuilder picker("t");
    // The picked folder's id is passed as the parent of the file below, so that the file's
    // relative path starts with the cleaned folder name.
    const auto picked = picker.add(folder, TransferContentKind::FOLDER, 0);
    const auto name = IosTransferSink::directoryName(identity(1), manifest);
    EXPECT_EQ(
        saved,
        (std::vector<std::string>{
            name + "/" +
                picker.add(override, TransferContentKind::FILE, 2, ContentReference("r"), picked.id()).relativePath(),
            name + "/" + picker.add(controls, TransferContentKind::FILE, 2, ContentReference("r")).relativePath()}));
    // Agreement with the picker would also hold if both sides changed alike, so the expected names
    // are spelled out as well.
    EXPECT_EQ(saved, (std::vector<std::string>{name + "/in_side/fatura_fdp.exe", name + "/a___b.txt"}));
}

} // namespace
} // namespace tandrel::transfer
