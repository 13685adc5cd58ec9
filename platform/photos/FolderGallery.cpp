/*
 * Saves files as copies in a photo or video folder and tells whether a copy is already there.
 * addAsset copies to a temporary name inside the target folder, then renames that to the plain
 * name or the first free numbered one. holds walks the same folder, picks out the names addAsset
 * could have given, and compares contents. Both build names through SafeName and share kMaxSuffix,
 * so a change to the naming in one must be made in the other, or saved copies go unrecognised.
 */
#include "platform/photos/FolderGallery.h"

#include "platform/files/PrivateFiles.h"
#include "platform/xdg/XdgDirectories.h"
#include "transfer/model/SafeName.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace tandrel::platform {

namespace {

// Clashing names tried before giving up: " (1)" to " (9999)".
constexpr std::int32_t kMaxSuffix = 9999;

PhotoGalleryError posixError(int error) {
    return {FolderGallery::kErrorDomain, error};
}

// Whether the two regular files hold the same bytes.
bool sameContent(const std::string& a, const std::string& b) {
    std::error_code error;
    const auto size = std::filesystem::file_size(a, error);
    // symlink_status does not follow links, so a link in the folder is not taken for a copy.
    // Differing sizes settle the matter without reading either file.
    if (error || !std::filesystem::is_regular_file(std::filesystem::symlink_status(b, error)) ||
        std::filesystem::file_size(b, error) != size || error) {
        return false;
    }
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    std::array<char, 65'536> left{};
    std::array<char, 65'536> right{};
    while (first && second) {
        first.read(left.data(), left.size());
        second.read(right.data(), right.size());
        // The last block is usually short: 70,000 bytes come as 65,536 and then 4,464, so just the
        // bytes read are compared.
        if (first.gcount() != second.gcount() ||
            !std::equal(left.begin(), left.begin() + first.gcount(), right.begin())) {
            return false;
        }
    }
    // A file that could not be opened or read to its end has no eof set, and counts as different.
    return first.eof() && second.eof();
}

// The name is 9 characters and 16 random hex digits, which fits the buffer with its final zero.
// The leading dot hides it in usual listings.
std::string asideName() {
    std::random_device random;
    char name[32];
    std::snprintf(name, sizeof name, ".tandrel-%08x%08x", random(), random());
    return name;
}

} // namespace

FolderGallery::FolderGallery()
    : FolderGallery(userDirectory("PICTURES", "Pictures") + "/Tandrel",
                    userDirectory("VIDEOS", "Videos") + "/Tandrel") {}

FolderGallery::FolderGallery(std::string photos, std::string videos)
    : photos_(std::move(photos)), videos_(std::move(videos)) {}

bool FolderGallery::holds(const std::string& path, PhotoResourceType type) {
    const std::string& folder = type == PhotoResourceType::VIDEO ? videos_ : photos_;
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string plain = transfer::SafeName::file(name);
    // A saved copy is under the plain name or a numbered one: a copy under " (2)" still counts when
    // the plain name or " (1)" was deleted since. Each name of the folder is looked at once.
    const auto savedAs = [&](const std::string& saved) {
        if (saved == plain) {
            return true;
        }
        // Every " (" is tried, as the name may have brackets of its own: in "trip (a) (2).jpg" the
        // first holds no digits and the second gives 2.
        for (auto open = saved.find(" ("); open != std::string::npos; open = saved.find(" (", open + 1)) {
            const auto close = saved.find(')', open + 2);
            const auto digits = saved.substr(open + 2, close == std::string::npos ? 0 : close - open - 2);
            // At most four digits keeps stoi in range. A leading zero is refused because numbering
            // starts at 1.
            if (digits.empty() || digits.size() > 4 || digits.front() == '0' ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                continue;
            }
            const auto n = static_cast<std::int32_t>(std::stoi(digits));
            // Rebuilding the name and comparing it whole rules out a number that merely stands
            // somewhere in another file's name.
            if (n <= kMaxSuffix && transfer::SafeName::withSuffix(name, n) == saved) {
                return true;
            }
        }
        return false;
    };
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string saved = entry->path().filename().string();
        // The name is tested first, since it costs no file reading. A folder that is missing sets
        // the error and ends the walk with false.
        if (savedAs(saved) && sameContent(path, folder + "/" + saved)) {
            return true;
        }
    }
    return false;
}

std::optional<PhotoGalleryError> FolderGallery::addAsset(const std::string& path, PhotoResourceType type) {
    const std::string& folder = type == PhotoResourceType::VIDEO ? videos_ : photos_;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        return posixError(made.value());
    }
    // Copied aside first, so the library never shows a half-written asset.
    const std::string aside = folder + "/" + asideName();
    if (const int error = files::copyRegularFile(path, aside); error != 0) {
        return posixError(error);
    }
    const std::string name = std::filesystem::path(path).filename().string();
    for (std::int32_t n = 0; n <= kMaxSuffix; ++n) {
        const std::string target =
            folder + "/" + (n == 0 ? transfer::SafeName::file(name) : transfer::SafeName::withSuffix(name, n));
        // RENAME_NOREPLACE tests and takes the name in one step, so a file that appears meanwhile
        // is not overwritten. If the plain name and 1 are taken, two tries give EEXIST and n = 2
        // succeeds.
        if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return std::nullopt;
        }
        if (errno != EEXIST) {
            // Kept before unlink, which may change errno.
            const int error = errno;
            ::unlink(aside.c_str());
            return posixError(error);
        }
    }
    ::unlink(aside.c_str());
    return posixError(EEXIST);
}

} // namespace tandrel::platform
