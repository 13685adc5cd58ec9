#include "platform/photos/FolderPhotoLibrary.h"

#include "platform/xdg/XdgDirectories.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel::platform {

namespace {

namespace fs = std::filesystem;
using MediaType = transfer::PhotoLibrary::MediaType;

std::optional<MediaType> mediaTypeOf(const fs::path& file) {
    auto extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::set<std::string> kImages{".jpg", ".jpeg", ".heic", ".heif", ".png", ".gif",
                                               ".tif", ".tiff", ".webp", ".dng",  ".avif"};
    static const std::set<std::string> kVideos{".mov", ".mp4", ".m4v", ".avi", ".mkv", ".3gp", ".webm"};
    if (kImages.contains(extension)) {
        return MediaType::IMAGE;
    }
    if (kVideos.contains(extension)) {
        return MediaType::VIDEO;
    }
    return std::nullopt;
}

std::optional<double> modificationSeconds(const fs::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

void stream(const std::string& path, const transfer::PhotoLibrary::DataHandler& onData,
            const transfer::PhotoLibrary::CompletionHandler& onDone, std::stop_token stop) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        onDone(std::string(std::strerror(errno)));
        return;
    }
    std::vector<std::uint8_t> block(FolderPhotoLibrary::kBlockSize);
    std::optional<std::string> error;
    while (!stop.stop_requested()) {
        const auto n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::strerror(errno);
            break;
        }
        if (n == 0) {
            break;
        }
        const transfer::PhotoLibrary::Data data{block.data(), static_cast<std::size_t>(n)};
        onData(&data);
    }
    ::close(fd);
    if (!stop.stop_requested()) {
        onDone(std::move(error));
    }
}

// Identifiers are the walked paths relative to the root, taken lexically, so the root is kept in
// the one spelling the walk gives back: no "." or ".." steps, no trailing separator.
fs::path plainRoot(const fs::path& root) {
    auto plain = root.lexically_normal();
    return plain.has_filename() || plain == plain.root_path() ? plain : plain.parent_path();
}

} // namespace

FolderPhotoLibrary::FolderPhotoLibrary(fs::path root) : FolderPhotoLibrary(std::move(root), {}) {}

FolderPhotoLibrary::FolderPhotoLibrary(fs::path root, std::vector<fs::path> further) : root_(plainRoot(root)) {
    roots_.push_back(root_);
    // A user folder that xdg-user-dirs has no place for is set to the home folder itself.
    std::optional<fs::path> home;
    try {
        home = plainRoot(homeDirectory());
    } catch (const runtime::Failure&) {
        // No home known: nothing to leave out for it.
    }
    const auto within = [](const fs::path& inner, const fs::path& outer) {
        const auto relative = inner.lexically_relative(outer);
        return !relative.empty() && *relative.begin() != "..";
    };
    // A main root that is the home folder is as good as missing: walking it would list the whole
    // home, and every further folder lies within it.
    walkMain_ = root_ != home;
    for (const auto& folder : further) {
        const auto plain = plainRoot(folder);
        // Walking a folder that holds an earlier one would list that one's files twice.
        const bool overlaps =
            plain == home || std::any_of(roots_.begin() + firstWalked(), roots_.end(), [&](const fs::path& earlier) {
                return within(plain, earlier) || within(earlier, plain);
            });
        if (!overlaps) {
            roots_.push_back(plain);
        }
    }
}

std::string FolderPhotoLibrary::nameOf(std::size_t index, const fs::path& file) const {
    const auto relative = file.lexically_relative(roots_[index]).generic_string();
    // A name of the main root that begins with "@" is marked as the main root's, so it never
    // meets a further folder's.
    if (index == 0) {
        return relative.starts_with('@') ? "@0/" + relative : relative;
    }
    return "@" + std::to_string(index) + "/" + relative;
}

std::string FolderPhotoLibrary::locatorOf(std::size_t index, const fs::path& file) const {
    const auto relative = file.lexically_relative(roots_[index]).generic_string();
    // A relative path never begins with "/", so the folder's number cannot be read into a name.
    return index == 0 ? relative : "/" + std::to_string(index) + "/" + relative;
}

FolderPhotoLibrary::~FolderPhotoLibrary() {
    std::map<std::int32_t, std::jthread> requests;
    {
        std::lock_guard lock(mutex_);
        requests.swap(requests_);
    }
    // Each jthread is stopped and joined as the map goes.
}

FolderPhotoLibrary::Authorization FolderPhotoLibrary::authorizationStatus() {
    const bool readable = std::any_of(roots_.begin() + firstWalked(), roots_.end(), [](const fs::path& root) {
        std::error_code error;
        return fs::is_directory(fs::symlink_status(root, error)) && ::access(root.c_str(), R_OK | X_OK) == 0;
    });
    return readable ? Authorization::AUTHORIZED : Authorization::DENIED;
}

FolderPhotoLibrary::Authorization FolderPhotoLibrary::requestAuthorization(std::stop_token stop) {
    runtime::throwIfStopped(stop);
    return authorizationStatus();
}

std::vector<FolderPhotoLibrary::Item> FolderPhotoLibrary::scan() const {
    std::vector<Item> items;
    for (std::size_t index = firstWalked(); index < roots_.size(); ++index) {
        scanRoot(index, items);
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        const auto at = a.asset.creationDate.value_or(0);
        const auto bt = b.asset.creationDate.value_or(0);
        return at != bt ? at < bt : a.asset.localIdentifier < b.asset.localIdentifier;
    });
    return items;
}

void FolderPhotoLibrary::scanRoot(std::size_t index, std::vector<Item>& items) const {
    const fs::path& root = roots_[index];
    std::error_code error;
    // Files by folder and name without extension, so a photo and a video of one stem pair up.
    std::map<fs::path, std::vector<fs::path>> byStem;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error) && mediaTypeOf(it->path())) {
            byStem[it->path().parent_path() / it->path().stem()].push_back(it->path());
        }
    }
    for (auto& [stem, files] : byStem) {
        std::sort(files.begin(), files.end());
        const auto image = std::find_if(files.begin(), files.end(),
                                        [](const fs::path& f) { return mediaTypeOf(f) == MediaType::IMAGE; });
        const auto video = std::find_if(files.begin(), files.end(),
                                        [](const fs::path& f) { return mediaTypeOf(f) == MediaType::VIDEO; });
        std::set<fs::path> paired;
        if (image != files.end() && video != files.end()) {
            items.push_back({{nameOf(index, *image), modificationSeconds(*image)},
                             MediaType::IMAGE,
                             {{kPhoto, image->filename().string(), locatorOf(index, *image)},
                              {kPairedVideo, video->filename().string(), locatorOf(index, *video)}}});
            paired = {*image, *video};
        }
        for (const auto& file : files) {
            if (paired.contains(file)) {
                continue;
            }
            const auto type = *mediaTypeOf(file);
            items.push_back(
                {{nameOf(index, file), modificationSeconds(file)},
                 type,
                 {{type == MediaType::IMAGE ? kPhoto : kVideo, file.filename().string(), locatorOf(index, file)}}});
        }
    }
}

void FolderPhotoLibrary::remember(const std::vector<Item>& items) {
    std::map<std::string, std::vector<Resource>> listed;
    for (const auto& item : items) {
        listed.emplace(item.asset.localIdentifier, item.resources);
    }
    std::lock_guard lock(mutex_);
    listed_.swap(listed);
}

std::vector<FolderPhotoLibrary::Asset> FolderPhotoLibrary::fetchAssets(const std::set<MediaType>& types) {
    auto items = scan();
    remember(items);
    std::vector<Asset> assets;
    for (auto& item : items) {
        if (types.contains(item.type)) {
            assets.push_back(std::move(item.asset));
        }
    }
    return assets;
}

std::int64_t FolderPhotoLibrary::count(MediaType type) {
    const auto items = scan();
    return std::count_if(items.begin(), items.end(), [&](const Item& item) { return item.type == type; });
}

std::vector<FolderPhotoLibrary::Resource> FolderPhotoLibrary::resources(const Asset& asset) {
    {
        std::lock_guard lock(mutex_);
        if (const auto found = listed_.find(asset.localIdentifier); found != listed_.end()) {
            return found->second;
        }
    }
    // An asset from before the latest listing: the folder may have changed, so look again.
    const auto items = scan();
    remember(items);
    std::lock_guard lock(mutex_);
    const auto found = listed_.find(asset.localIdentifier);
    return found == listed_.end() ? std::vector<Resource>{} : found->second;
}

std::int32_t FolderPhotoLibrary::requestData(const Resource& resource, DataHandler onData, CompletionHandler onDone) {
    // "/<n>/rest" is a file of the n-th further folder; every other locator one of the main root.
    std::string path = walkMain_ ? (root_ / resource.locator).string() : std::string();
    if (resource.locator.starts_with('/')) {
        const auto slash = resource.locator.find('/', 1);
        const auto digits = resource.locator.substr(1, slash == std::string::npos ? 0 : slash - 1);
        std::size_t index = 0;
        if (!digits.empty() && digits.size() < 4 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            index = static_cast<std::size_t>(std::stoul(digits));
        }
        // A locator this library did not make names no file.
        path = index >= 1 && index < roots_.size() ? (roots_[index] / resource.locator.substr(slash + 1)).string()
                                                   : std::string();
    }
    std::lock_guard lock(mutex_);
    const auto id = nextRequest_++;
    requests_.emplace(id, std::jthread([path, onData = std::move(onData), onDone = std::move(onDone)](
                                           std::stop_token stop) { stream(path, onData, onDone, stop); }));
    return id;
}

void FolderPhotoLibrary::cancelDataRequest(std::int32_t request) {
    std::jthread thread;
    {
        std::lock_guard lock(mutex_);
        const auto found = requests_.find(request);
        if (found == requests_.end()) {
            return;
        }
        thread = std::move(found->second);
        requests_.erase(found);
    }
    // Stopped and joined here; its last offer was refused by the cancelled pipe.
}

} // namespace tandrel::platform
