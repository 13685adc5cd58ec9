#pragma once

#include "transfer/files/PhotoLibrary.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace tandrel::platform {

// The photo library as a folder of photos and videos (for example ~/Pictures). Each image or
// video file below the root is one asset, named by its path relative to the root and dated by
// its modification time; an image and a video with the same name but the extension in one
// folder form one live photo (photo and paired video). Access is granted when the root (or a
// further folder) is a readable folder. Symbolic links are not followed. Each data request streams its file in
// blocks on a thread of its own until it ends or is cancelled.
class FolderPhotoLibrary final : public transfer::PhotoLibrary {
public:
    static constexpr std::size_t kBlockSize = 4 * 1'048'576;

    explicit FolderPhotoLibrary(std::filesystem::path root);
    // Further folders (for example ~/Videos) join the library: their assets are named "@<n>/"
    // and the path relative to the n-th folder (1 for the first further one), and a name of the
    // main root that begins with "@" takes "@0/" before it, so no two names meet. A further folder
    // that is missing is empty; one that is the home folder, or lies within or holds an earlier
    // folder, is left out, so nothing is listed twice. A main root that is the home folder is
    // left out too. Access is granted while any of the folders left in can be read.
    FolderPhotoLibrary(std::filesystem::path root, std::vector<std::filesystem::path> further);
    ~FolderPhotoLibrary() override;

    Authorization authorizationStatus() override;
    Authorization requestAuthorization(std::stop_token stop) override;
    std::vector<Asset> fetchAssets(const std::set<MediaType>& types) override;
    std::int64_t count(MediaType type) override;
    std::vector<Resource> resources(const Asset& asset) override;
    std::int32_t requestData(const Resource& resource, DataHandler onData, CompletionHandler onDone) override;
    void cancelDataRequest(std::int32_t request) override;

private:
    struct Item {
        Asset asset;
        MediaType type;
        std::vector<Resource> resources;
    };

    std::vector<Item> scan() const;
    void scanRoot(std::size_t index, std::vector<Item>& items) const;
    std::string nameOf(std::size_t index, const std::filesystem::path& file) const;
    // The resource's handle: where the file lies, with the number of its folder kept apart.
    std::string locatorOf(std::size_t index, const std::filesystem::path& file) const;
    // Keeps the resources of the latest listing, so a listing costs one walk of the folder and
    // each asset's resources are looked up, not scanned for again.
    void remember(const std::vector<Item>& items);

    std::filesystem::path root_;
    // The main root first, then the further folders that add anything.
    std::vector<std::filesystem::path> roots_;
    // Whether the main root is walked: not when it is the home folder.
    bool walkMain_ = true;
    std::size_t firstWalked() const { return walkMain_ ? 0 : 1; }
    std::mutex mutex_;
    std::map<std::string, std::vector<Resource>> listed_;
    std::map<std::int32_t, std::jthread> requests_;
    std::int32_t nextRequest_ = 1;
};

} // namespace tandrel::platform
