#pragma once

#include "crypto/Blake2b256Stream.h"
#include "device/DeviceIdentity.h"
#include "transfer/files/IosFiles.h"
#include "transfer/model/TransferEntry.h"
#include "transfer/model/TransferFailure.h"
#include "transfer/model/TransferItemResult.h"
#include "transfer/model/TransferManifest.h"
#include "transfer/stream/ApprovedTransfer.h"
#include "transfer/stream/TransferSink.h"
#include <mutex>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tandrel::store {
class Store;
class TransferStore;
struct Transfer_entry;
enum class Commit;
} // namespace tandrel::store

namespace tandrel::transfer {

// The receive side's storage of one incoming transfer, under the receive destination:
//
//   Tandrel-<16 hex>[ (n)]/<entry path, each piece made safe and suffixed where taken>
//   .tandrel-transfer/<job row id>/<64 hex>.part      one hidden partial file per entry
//
// Each chunk is written into the entry's partial file and synced before its checkpoint is
// stored (the short last one beside the commit of its entry's end); a completed entry is checked
// against its size and digest, then renamed exclusively to its final name, which was reserved in
// the store first. So an interrupted receive resumes from the chunks that still verify, and no
// file is published that differs from what the sender declared, nor in place of anything that
// exists. Every path the peer names stays under the destination and never passes a symbolic link
// (IosFiles).
//
// One operation at a time; the maps are plain. Storage failures leave as TransferStorageException;
// a connection that ends during an operation leaves as the connection failure it is, so what was
// stored stays for the resume. A chunk that arrived before its connection ended is still stored.
class IosTransferSink final : public TransferSink {
public:
    static constexpr std::int64_t kChunkSize = 8'388'608;
    // Entries of a first preparation whose places are reserved in one commit: enough to spread a
    // commit's sync over many files, few enough to hold the store's writer only briefly.
    static constexpr std::size_t kFreshEntriesPerCommit = 256;
    // Free space kept back for the rest of the system when receiving.
    static constexpr std::int64_t kSpaceReserve = 67'108'864;
    static constexpr std::int32_t kMaxChunkIndex = 2'147'483'646;
    static constexpr std::string_view kWorkDirectory = ".tandrel-transfer";

    // Touches neither the disk nor the store; refuses a destination that is not absolute.
    IosTransferSink(std::string_view destination, TransferManifest manifest, device::DeviceIdentity sender,
                    std::shared_ptr<store::Store> store, IosFiles::FreeSpace freeSpace = {});
    // Commits the store writes still held back, on the thread that drops it: the coordinator drops
    // a sink on its receive's own thread with no lock held, never on the UI thread.
    ~IosTransferSink() override;
    IosTransferSink(const IosTransferSink&) = delete;
    IosTransferSink& operator=(const IosTransferSink&) = delete;

    TransferManifest manifest() const override { return manifest_; }
    device::DeviceIdentity sender() const override { return sender_; }
    std::string location(std::stop_token stop = {}) override;
    void authorize(const ApprovedTransfer& approved, std::stop_token stop = {}) override;
    std::vector<wire::TransferEntryState> prepare(std::stop_token stop = {}) override;
    void writeChunk(const std::string& entryId, std::int32_t index, std::span<const std::uint8_t> data,
                    std::span<const std::uint8_t> digest, std::stop_token stop = {}) override;
    // Runs `check` once the bytes are written and on their way to the disk, before the sync.
    bool writeCheckedChunk(const std::string& entryId, std::int32_t index, std::span<const std::uint8_t> data,
                           std::span<const std::uint8_t> digest, const std::function<bool()>& check,
                           std::stop_token stop = {}) override;
    // Writes the bytes into the partial file and starts their write-back, so that the disk works
    // on this chunk while the chunk before it is synced.
    void stageChunk(const std::string& entryId, std::int32_t index,
                    std::span<const std::uint8_t> data) noexcept override;
    TransferItemResult complete(const std::string& entryId, std::int64_t size, std::span<const std::uint8_t> digest,
                                std::stop_token stop = {}) override;
    TransferItemResult fail(const std::string& entryId, TransferFailure failure, std::stop_token stop = {}) override;
    std::vector<TransferItemResult> results(std::stop_token stop = {}) override;
    void pause() override;
    void cancel() override;

    // The transfer folder's base name for this sender and manifest.
    static std::string directoryName(const device::DeviceIdentity& sender, const TransferManifest& manifest);
    // The partial file's name of an entry.
    static std::string partialName(std::string_view entryId);

private:
    std::int64_t id() const;
    const TransferEntry& fileEntry(const std::string& entryId) const;
    std::string partialDirectory() const;
    std::string partial(std::string_view entryId) const;
    void deletePartial(std::string_view entryId);
    // Writes a chunk into the partial file and syncs it (a short one later: unsynced_), carrying
    // the running digest along when the chunk continues what this sink wrote from offset 0; false,
    // with the bytes left unsynced and no digest carried, when `check` fails.
    bool storeChunk(const std::string& entryId, std::int64_t offset, std::span<const std::uint8_t> data,
                    std::span<const std::uint8_t> digest, const std::function<bool()>& check);
    // Into the partial file in the working directory, made when missing; returns the file's version.
    std::string writeChunkBytes(const std::string& entryId, std::int64_t offset, std::span<const std::uint8_t> data,
                                const std::function<void()>& alongside, bool staged, IosFiles::WriteSync sync);
    // Partial files whose last write, a short chunk's, is not synced yet (unsynced_): whether the
    // entry's is among them, taken out.
    bool takeUnsynced(std::string_view entryId);
    void syncUnsynced();
    TransferItemResult failEntry(const std::string& entryId, TransferFailure failure);
    std::string allocateDirectory(std::int64_t jobId);
    std::string allocateEntry(const TransferEntry& entry);
    wire::TransferEntryState prepareEntry(const TransferEntry& entry, std::stop_token stop);
    std::vector<wire::TransferChunkCheckpoint> verifiedChunks(const TransferEntry& entry, std::stop_token stop);
    std::string* pathSlot(std::string_view entryId);
    const std::string* reservedPath(std::string_view entryId);
    void setPath(const std::string& entryId, std::string path);
    void erasePath(const std::string& entryId);
    // Whether a name in an open folder is reserved (by its key) or exists.
    bool pathTaken(const std::string& key, const IosDescriptor& folder, std::string_view name) const;
    // The path's pathKey, from its folder's, which is kept for every folder this sink has keyed; a
    // file's own is made again when asked for, so the cache grows with the folders only.
    std::string keyOf(const std::string& path);
    const std::string& folderKey(const std::string& path);
    void checkPermission() const;
    // A folder under the root ("" is the root), kept open for the receive: each entry is placed,
    // written and published from its parent's descriptor, so a tree costs one step per entry
    // however deep it goes. A kept folder is checked once per operation to still be what has its
    // name in its parent, so a folder moved away or replaced (by a link too) is opened again.
    std::shared_ptr<IosDescriptor> folder(const std::string& path, bool create);
    // Starts an operation that may use kept folders.
    void beginOperation() noexcept { ++operation_; }
    void closeFolders() noexcept { folders_.clear(); }
    std::optional<IosFileInfo> infoOf(const std::string& path);
    // A store write of a first preparation: held back while the disk is worked on when a group is
    // being gathered, so that no file-system walk runs inside the group's transaction.
    void record(const std::function<void()>& write);
    // Store writes whose loss with the process costs only a short chunk sent again, or a result
    // that prepare finds again by the staged digest, wait for the next commit of this sink and go
    // in front of its own writes; so a small file costs one commit. `flush` commits them alone.
    void hold(std::function<void()> write);
    void commit(const std::function<void()>& body, store::Commit commit);
    void flush();

    TransferManifest manifest_;
    device::DeviceIdentity sender_;
    std::shared_ptr<store::Store> store_;
    IosFiles files_;
    store::TransferStore& journal_;
    // Each entry by its path, into the manifest's immutable body (its ids it finds itself).
    std::unordered_map<std::string_view, const TransferEntry*> byPath_;
    // The reserved path of each entry, by its place in the manifest: empty while none is reserved
    // (a reserved path is never empty).
    std::vector<std::string> paths_;
    // How many reserved paths share each name key, so a clash check costs one lookup.
    std::map<std::string, int> takenKeys_;
    // By the key of a folder and a name: the suffix number to try next for that name, since every
    // one below it was found taken. Many names that differ only in case then cost one try each.
    std::unordered_map<std::string, std::int32_t> nextSuffix_;
    // Open folders by path, until the receive ends: kOpenFolders of them, and beside them those on
    // the way to the folder being opened at every kCheckpointLevels-th level (the root and the
    // transfer folder included) and its parent. When room is needed, the least recently used of
    // the others is closed, one at a time. So a folder opened again is reached from a kept one at
    // most kCheckpointLevels levels up, and a preparation, which goes through the tree one subtree
    // after another, opens each folder about once however deep the tree is; a 3,000-deep path
    // holds about 160 open.
    static constexpr std::size_t kOpenFolders = 64;
    static constexpr std::size_t kCheckpointLevels = 32;
    struct OpenFolder {
        std::shared_ptr<IosDescriptor> descriptor;
        std::string identity;
        std::uint64_t checked = 0;
        std::uint64_t used = 0;
        // Pieces of the path: 0 for the root.
        std::size_t depth = 0;
    };
    void keep(const std::string& path, OpenFolder folder);
    std::unordered_map<std::string, OpenFolder> folders_;
    std::uint64_t uses_ = 0;
    std::uint64_t operation_ = 1;
    std::vector<std::function<void()>> held_;
    // By entry id; one at most while entries arrive one after another. The entry's completion
    // syncs its file beside its own commit and waits for both before publishing it; any other
    // commit syncs them all first, so a checkpoint held for such a chunk lands before its bytes
    // only in that commit, which a resume reads back and, lost, asks for again.
    std::vector<std::string> unsynced_;
    std::unordered_map<std::string, std::string> keys_;
    std::vector<std::function<void()>>* deferred_ = nullptr;
    // The digest of an entry's partial file as this sink wrote it, chunk after chunk from offset 0,
    // with the file's version after the last write: while the file keeps that version, completion
    // compares this digest instead of reading the whole file back.
    struct WrittenDigest {
        crypto::Blake2b256Stream stream;
        // A file that is one short chunk from offset 0 has that chunk's checked digest: no chunk
        // can follow a short one, so its bytes need no pass of their own.
        std::vector<std::uint8_t> whole;
        std::int64_t bytes = 0;
        std::string version;
    };
    bool matchesWritten(const std::string& entryId, const IosDescriptor& work, std::string_view part, std::int64_t size,
                        std::span<const std::uint8_t> digest);

    std::map<std::string, WrittenDigest, std::less<>> written_;
    // Chunks whose bytes stageChunk put in place, by entry and offset, with the storage they came
    // from: the writeChunk of the same bytes then only syncs. Guarded by stagedMutex_, since
    // stageChunk runs beside writeChunk.
    struct Staged {
        std::string entryId;
        std::int64_t offset;
        const std::uint8_t* bytes;
        std::size_t size;
        bool operator==(const Staged&) const = default;
    };
    bool takeStaged(const Staged& chunk);
    void dropStaged(std::string_view entryId);
    std::mutex stagedMutex_;
    std::vector<Staged> staged_;
    std::optional<std::int64_t> jobId_;
    std::optional<std::string> directory_;
    std::optional<ApprovedTransfer> permission_;
};

} // namespace tandrel::transfer
