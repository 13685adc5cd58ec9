/*
 * Runs the photo asset source, its reader and the pipe class against a scripted library, with no
 * device or real photo library. list() turns the library's resources into metas, open() starts a
 * data request for one of them, and the fake plays its script into the handlers on a thread of its
 * own while the test reads on another. The script has to be set before open(), because a request
 * copies it when it starts. The last test uses the pipe alone, to check its capacity, its
 * cancellation and its failures.
 */
#include "core/transfer/TransferTestSupport.h"

#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "transfer/files/PhotoDataPipe.h"
#include "transfer/files/PhotoFailures.h"
#include "transfer/files/PhotoKitAssetSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tandrel::transfer {
namespace {

using test::expectFailure;
using Library = PhotoLibrary;

// A scripted library: its assets and resources, its authorization, and for each data request
// the blocks (none: no data object; a null buffer of some length) and the error it ends with.
class FakePhotoLibrary final : public PhotoLibrary {
public:
    // Covers three cases: bytes that are set make a data object, possibly an empty one; no bytes
    // and a length of 0 make no object at all; no bytes and a positive length make an object whose
    // buffer is null.
    struct Block {
        std::optional<std::vector<std::uint8_t>> bytes;
        std::size_t nullLength = 0;
    };

    // Clearing the vector joins the threads, so no scripted callback is still running when the
    // members go. The threads work on copies and do not take mutex_, so they can end while it is
    // held here.
    ~FakePhotoLibrary() override {
        std::lock_guard lock(mutex_);
        threads_.clear();
    }

    Authorization authorizationStatus() override { return status; }
    // The answer becomes the new status, as a choice made in a real prompt would last, and each
    // prompt is counted.
    Authorization requestAuthorization(std::stop_token) override {
        ++asked;
        status = answer;
        return status;
    }
    std::vector<Asset> fetchAssets(const std::set<MediaType>& types) override {
        fetchedTypes = types;
        return assets;
    }
    std::int64_t count(MediaType type) override { return type == MediaType::IMAGE ? 7 : 3; }
    // An asset without an entry gets an empty list, which the lookup adds to the map.
    std::vector<Resource> resources(const Asset& asset) override { return resourcesOf[asset.localIdentifier]; }
    std::int32_t requestData(const Resource&, DataHandler onData, CompletionHandler onDone) override {
        std::lock_guard lock(mutex_);
        // The script and the error are copied into the thread, so a test can set up the next
        // request without disturbing this one.
        threads_.emplace_back([onData, onDone, script = blocks, error = endError] {
            for (const auto& block : script) {
                if (!block.bytes) {
                    if (block.nullLength > 0) {
                        const Data data{nullptr, block.nullLength};
                        onData(&data);
                    } else {
                        onData(nullptr);
                    }
                    continue;
                }
                // Data only points at bytes in the thread's own copy of the script, which lives
                // until the thread ends.
                const Data data{block.bytes->data(), block.bytes->size()};
                onData(&data);
            }
            onDone(error);
        });
        // Ids count up from 1, as threads are only added while the library lives.
        return static_cast<std::int32_t>(threads_.size());
    }
    // Cancelling is only counted; the script still plays to its end.
    void cancelDataRequest(std::int32_t) override { ++cancels; }

    Authorization status = Authorization::AUTHORIZED;
    Authorization answer = Authorization::DENIED;
    std::atomic<int> asked{0};
    std::atomic<int> cancels{0};
    std::vector<Asset> assets;
    std::map<std::string, std::vector<Resource>> resourcesOf;
    std::set<MediaType> fetchedTypes;
    std::vector<Block> blocks;
    std::optional<std::string> endError;

private:
    std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

FakePhotoLibrary::Block dataBlock(std::size_t size, std::uint8_t value) {
    FakePhotoLibrary::Block block;
    block.bytes = std::vector<std::uint8_t>(size, value);
    return block;
}

FakePhotoLibrary::Block nullBuffer(std::size_t length) {
    FakePhotoLibrary::Block block;
    block.nullLength = length;
    return block;
}

std::vector<std::int32_t> readSizes(AssetReader& reader, std::int32_t request) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(request));
    std::vector<std::int32_t> sizes;
    // The limit turns a reader that never reports its end into a test failure. The closing -1 is
    // kept in the list, so that a test sees the end too.
    for (int i = 0; i < 100; ++i) {
        const auto n = reader.read(buffer, 0, request, {});
        sizes.push_back(n);
        if (n < 0) {
            return sizes;
        }
    }
    ADD_FAILURE() << "no end";
    return sizes;
}

class PhotoKitAssetSourceTest : public ::testing::Test {
protected:
    PhotoKitAssetSourceTest() : library_(std::make_shared<FakePhotoLibrary>()) {
        // One asset has a date and edited versions beside its originals, the other has no date, so
        // the listing has something to leave out and something to default.
        library_->assets = {{"LIVE/1", 1.5}, {"old/2", std::nullopt}};
        library_->resourcesOf["LIVE/1"] = {{Library::kPhoto, "IMG_1.HEIC", "a"},
                                           {Library::kPairedVideo, "IMG_1.MOV", "b"},
                                           {Library::kFullSizePhoto, "FullSizeRender.jpg", "c"},
                                           {Library::kAdjustmentData, "Adjustments.plist", "d"}};
        library_->resourcesOf["old/2"] = {{Library::kVideo, "clip.mp4", "e"}};
    }

    std::shared_ptr<FakePhotoLibrary> library_;
};

TEST_F(PhotoKitAssetSourceTest, ListsTheOriginalResourcesOfEachAsset) {
    PhotoKitAssetSource source(true, true, library_);
    const auto metas = source.list();
    // A key joins the asset's id, the number of the resource type and the file name. The date of
    // 1.5 seconds becomes 1,500 milliseconds and a missing one becomes 0. The edited photo and the
    // adjustment data of LIVE/1 are left out.
    EXPECT_EQ(metas, (std::vector<wire::AssetMeta>{
                         wire::AssetMeta("LIVE/1/1/IMG_1.HEIC", "IMG_1.HEIC", std::nullopt, 1500, "LIVE/1"),
                         wire::AssetMeta("LIVE/1/9/IMG_1.MOV", "IMG_1.MOV", std::nullopt, 1500, "LIVE/1"),
                         wire::AssetMeta("old/2/2/clip.mp4", "clip.mp4", std::nullopt, 0, "old/2")}));
    EXPECT_EQ(library_->fetchedTypes, (std::set{Library::MediaType::IMAGE, Library::MediaType::VIDEO}));

    PhotoKitAssetSource videos(false, true, library_);
    videos.list();
    EXPECT_EQ(library_->fetchedTypes, (std::set{Library::MediaType::VIDEO}));

    // A key of another source's listing is not this source's.
    library_->status = Library::Authorization::DENIED;
    PhotoKitAssetSource nothing(false, false, library_);
    // With neither photos nor videos wanted, the listing is empty and does not fail, although
    // access is denied by now.
    EXPECT_TRUE(nothing.list().empty());
    expectFailure<IOException>([&] { nothing.open(metas[0]); }, "photo resource is no longer available");
}

TEST_F(PhotoKitAssetSourceTest, AccessIsAskedOnceAndMustBeGranted) {
    struct Row {
        const char* name;
        Library::Authorization status;
        Library::Authorization answer;
        bool granted;
        int asked;
    };
    using A = Library::Authorization;
    // In the first four rows the scripted answer is the opposite of the expected outcome, so a
    // prompt that should not happen would change the result as well as the count.
    const Row rows[] = {
        {"authorized", A::AUTHORIZED, A::DENIED, true, 0},
        {"limited", A::LIMITED, A::DENIED, true, 0},
        {"denied", A::DENIED, A::AUTHORIZED, false, 0},
        {"restricted", A::RESTRICTED, A::AUTHORIZED, false, 0},
        {"asked and denied", A::NOT_DETERMINED, A::DENIED, false, 1},
        {"asked and not answered", A::NOT_DETERMINED, A::NOT_DETERMINED, false, 1},
        {"asked and granted", A::NOT_DETERMINED, A::AUTHORIZED, true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        library_->status = row.status;
        library_->answer = row.answer;
        // The rows share one library, so the count has to start again for each.
        library_->asked = 0;
        if (row.granted) {
            PhotoKitAssetSource(true, false, library_).list();
        } else {
            expectFailure<PhotoAccessDenied>([&] { PhotoKitAssetSource(true, false, library_).list(); },
                                             "photo library access denied");
        }
        EXPECT_EQ(library_->asked.load(), row.asked);
    }
    library_->status = Library::Authorization::LIMITED;
    // The counts are the fake's fixed 7 and 3, and the flag comes from the LIMITED status set just
    // before.
    EXPECT_EQ(PhotoKitAssetSource::libraryCounts(*library_), (PhotoLibraryCounts{7, 3, true}));
    EXPECT_EQ(PhotoLibraryCounts({7, 3, true}).toString(), "PhotoLibraryCounts(photos=7, videos=3, limited=true)");
}

TEST_F(PhotoKitAssetSourceTest, StreamsBlocksAsArraysOfAtMostOneMebibyte) {
    library_->blocks = {dataBlock(2'621'440, 1), dataBlock(0, 0), dataBlock(10, 2)};
    PhotoKitAssetSource source(true, true, library_);
    const auto metas = source.list();
    auto reader = source.open(metas[0]);
    // The first block is 2.5 MiB and arrives as two arrays of 1 MiB and one of 524,288 bytes,
    // although the buffer has room for more. The empty block yields no read, and the last 10 bytes
    // are not joined to the array before them.
    EXPECT_EQ(readSizes(*reader, 4'000'000), (std::vector<std::int32_t>{1'048'576, 1'048'576, 524'288, 10, -1}));
    std::vector<std::uint8_t> buffer(1);
    // Asking for nothing gives 0 even at the end of the data; asking for one byte gives -1 again.
    EXPECT_EQ(reader->read(buffer, 0, 0, {}), 0);
    EXPECT_EQ(reader->read(buffer, 0, 1, {}), -1);
    // Offset 1 and length 1 reach past the single byte of the buffer. The range is refused even
    // though no data is left to copy.
    expectFailure<runtime::ArgumentError>([&] { reader->read(buffer, 1, 1, {}); }, "invalid photo buffer range");
    reader->close();
    reader->close();
    // Two closes make one cancellation, even after all the data was read.
    EXPECT_EQ(library_->cancels.load(), 1);
    expectFailure<runtime::CancelledError>([&] { reader->read(buffer, 0, 1, {}); }, "photo reader closed");
}

TEST_F(PhotoKitAssetSourceTest, LibraryFailuresComeAfterTheDataBeforeThem) {
    struct Row {
        const char* name;
        FakePhotoLibrary::Block bad;
        std::optional<std::string> endError;
        const char* message;
    };
    // In the first two rows the script ends without an error, so the failure noted in the data
    // callback has to outlast a normal completion.
    const Row rows[] = {
        {"no data object", nullBuffer(0), std::nullopt, "photo callback returned no data"},
        {"no buffer", nullBuffer(5), std::nullopt, "photo data has no buffer"},
        {"library error", dataBlock(3, 1), "The operation couldn't be completed.",
         "The operation couldn't be completed."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        library_->blocks = {dataBlock(4, 9), row.bad};
        library_->endError = row.endError;
        PhotoKitAssetSource source(true, true, library_);
        auto reader = source.open(source.list()[0]);
        std::vector<std::uint8_t> buffer(16);
        EXPECT_EQ(reader->read(buffer, 0, 16, {}), 4);
        // Only in this row is the second block good data, and its 3 bytes have to be read before
        // the error that came after them.
        if (row.endError) {
            EXPECT_EQ(reader->read(buffer, 0, 16, {}), 3);
        }
        expectFailure<IOException>([&] { reader->read(buffer, 0, 16, {}); }, row.message);
        reader->close();
    }
}

TEST(PhotoDataPipe, HoldsTheProducerBackAndEndsOnCancel) {
    expectFailure<runtime::ArgumentError>([] { PhotoDataPipe(0); }, "invalid photo pipe capacity");
    expectFailure<runtime::ArgumentError>([] { PhotoDataPipe(2'147'483'647); }, "invalid photo pipe capacity");

    PhotoDataPipe pipe(2);
    EXPECT_TRUE(pipe.offerBlocking({1}));
    EXPECT_TRUE(pipe.offerBlocking({2}));
    std::atomic<bool> third{true};
    // The pipe holds two arrays and both places are taken, so this offer waits until the read
    // below frees one.
    std::jthread producer([&] { third = pipe.offerBlocking({3}); });
    std::vector<std::uint8_t> buffer(4);
    // One byte comes back although four would fit and a second array is waiting: a read does not
    // join arrays.
    EXPECT_EQ(pipe.read(buffer, 0, 4, {}), 1);
    producer.join();
    EXPECT_TRUE(third.load());

    // Arrays 2 and 3 fill the pipe again, so the offer of 4 waits until cancel() lets it go. The
    // offer of 5 is refused whether the cancel comes before this thread starts or while it waits.
    std::jthread blocked([&] {
        pipe.offerBlocking({4});
        third = pipe.offerBlocking({5});
    });
    pipe.cancel();
    blocked.join();
    EXPECT_FALSE(third.load());
    // Two arrays were still queued. After a cancel a read throws and does not hand them out.
    expectFailure<runtime::CancelledError>([&] { pipe.read(buffer, 0, 4, {}); }, "photo reader closed");
    EXPECT_FALSE(pipe.offerBlocking({6}));

    PhotoDataPipe waiting(1);
    std::stop_source stop;
    std::jthread stopper([&] { stop.request_stop(); });
    // Nothing is ever offered to this pipe, so only the stop request can end the read, whether it
    // comes before the wait or during it.
    EXPECT_THROW(waiting.read(buffer, 0, 4, stop.get_token()), runtime::CancelledError);

    PhotoDataPipe failing(1);
    // An error of another type reaches the reader as an IOException with a fixed text, and "boom"
    // is not passed on as the message.
    failing.complete(std::make_exception_ptr(runtime::StateError("boom")));
    expectFailure<IOException>([&] { failing.read(buffer, 0, 4, {}); }, "photo resource read failed");
}

} // namespace
} // namespace tandrel::transfer
