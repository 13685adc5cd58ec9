/*
 * Gives tests of the receiving sink a real store, a scratch directory and helpers that look at
 * what a sink left behind. A test builds a sink for a manifest, feeds it chunks through writeAll,
 * then reads the job and entry rows, the partial file's path or the count of open descriptors. The
 * store and the destination path are shared by all sinks of one test.
 */
#pragma once

#include "FileTestSupport.h"

#include "store/Store.h"
#include "store/TandrelRows.h"
#include "store/TransferStore.h"
#include "transfer/files/IosTransferSink.h"
#include "transfer/stream/TransferStorageException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::transfer::test {

constexpr std::int64_t kChunk = IosTransferSink::kChunkSize;

inline TransferEntry sized(std::string id, std::string path, std::optional<std::int64_t> size,
                           TransferContentKind kind = TransferContentKind::FILE) {
    return TransferEntry(std::move(id), std::move(path), kind, size, std::nullopt);
}

// Repeats every 23 bytes: the default seed runs from 'a' to 'w' and starts over. Different seeds
// give contents that differ at each position.
inline std::string pattern(std::size_t size, char seed = 'a') {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>(seed + static_cast<char>(i % 23));
    }
    return text;
}

// Expects the sink's storage failure with `reason`, and, when given, its cause's message.
template <class Call>
void expectStorageFailure(Call&& call, TransferFailure reason, std::string_view causeMessage = {}) {
    try {
        call();
        ADD_FAILURE() << "nothing thrown; expected a storage failure";
    } catch (const TransferStorageException& failure) {
        EXPECT_EQ(failure.reason(), reason);
        // Leaves before the rethrow, so a failure without a cause can be checked for its reason
        // alone; rethrowing a null exception_ptr is undefined.
        if (causeMessage.empty()) {
            return;
        }
        try {
            std::rethrow_exception(failure.cause());
        } catch (const std::exception& cause) {
            EXPECT_EQ(std::string_view(cause.what()), causeMessage);
        }
    }
}

inline fs::path madeDirectory(const fs::path& path) {
    fs::create_directories(path);
    return path;
}

// A store in a scratch directory with the sender trusted, and sinks over a receive directory
// beside it whose free space the test sets.
class SinkTest : public ::testing::Test {
protected:
    SinkTest()
        : store_(store::openStore(madeDirectory(scratch_ / "state"), [] { return std::int64_t{1'000}; })),
          destination_(scratch_ / "Alınanlar") {
        store_->upsertPeer(identity(1).staticPublic(), "Salon");
    }
    ~SinkTest() override { store_->close(); }

    std::unique_ptr<IosTransferSink> sink(const TransferManifest& manifest) {
        // Reads free_ on each call, so a test can change the free space after the sink is made.
        // The sink must not outlive the fixture.
        return std::make_unique<IosTransferSink>(destination_.string(), manifest, identity(1), store_,
                                                 [this](int) { return free_.load(); });
    }

    store::TransferStore& journal() { return store_->transfers(); }
    // The job's row must exist already, since the result of find is dereferenced unchecked;
    // entryRow and partialOf depend on this too.
    store::Transfer_job job(const TransferManifest& manifest) {
        return *journal().find(identity(1), TransferDirection::RECEIVE, manifest.transferId());
    }
    store::Transfer_entry entryRow(const TransferManifest& manifest, std::string_view entryId) {
        return journal().entry(job(manifest).id, entryId);
    }

    // Writes `content` as chunks of the sink's size.
    static void writeAll(IosTransferSink& sink, const std::string& entryId, const std::string& content) {
        // The last piece may be short: kChunk + 5 bytes go as chunk 0 in full and chunk 1 with 5
        // bytes. Empty content writes no chunk.
        for (std::size_t offset = 0, index = 0; offset < content.size(); offset += kChunk, ++index) {
            const auto piece = bytes(std::string_view(content).substr(offset, kChunk));
            sink.writeChunk(entryId, static_cast<std::int32_t>(index), piece, crypto::Blake2b::hash256(piece));
        }
    }

    fs::path partialOf(const TransferManifest& manifest, std::string_view entryId) {
        return destination_ / ".tandrel-transfer" / std::to_string(job(manifest).id) /
               IosTransferSink::partialName(entryId);
    }

    // Descriptors of this process open on anything under the receive destination.
    std::size_t openUnderDestination() const {
        // Links under /proc show resolved paths, so the root is resolved as well, which throws if
        // it does not exist yet. The closing slash keeps a sibling with a longer name from
        // matching.
        const auto root = fs::canonical(destination_).string() + "/";
        std::size_t open = 0;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code gone;
            // A descriptor may be closed between listing and reading; the error code lets it be
            // skipped instead of throwing.
            const auto target = fs::read_symlink(fd.path(), gone).string() + "/";
            open += !gone && target.starts_with(root) ? 1 : 0;
        }
        return open;
    }

    // Declared first because the members below build on its path, and so destroyed last, after the
    // store.
    ScratchDir scratch_;
    std::shared_ptr<store::Store> store_;
    fs::path destination_;
    std::atomic<std::int64_t> free_{std::int64_t{1} << 40};
};

} // namespace tandrel::transfer::test
