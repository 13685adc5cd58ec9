#pragma once

#include <QUrl>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::ios {

// Owned copies of picked photos and videos, one private folder each under `root`, named by an
// upper-case UUID and holding the copy and its owner file "transfer": "selection" until a send
// takes it, then that send's transfer id. Tracks which folders selections on the screen still
// use, and deletes the folders nothing needs any more. Every failure is raised; each operation
// but `directories` holds one recursive lock.
class IosMediaCopies {
public:
    explicit IosMediaCopies(std::string root);

    IosMediaCopies(const IosMediaCopies&) = delete;
    IosMediaCopies& operator=(const IosMediaCopies&) = delete;

    const std::string& root() const noexcept { return root_; }

    // Copies a regular file into a new folder, under the given name when it is not blank, and
    // returns the copy's file URL. The folder stays in use; on failure it is gone again.
    QUrl copy(const QUrl& source, const std::optional<std::string>& name = std::nullopt);

    // The copy folders holding these URLs, in order of first appearance, each once. Other URLs
    // are left out. No lock, no file touched.
    std::vector<std::string> directories(const std::vector<QUrl>& urls) const;

    // Records the send that took these folders. The in-use set is left alone.
    void bind(const std::vector<std::string>& folders, const std::string& transferId);

    // The folders are no longer in use; nothing changes on disk.
    void release(const std::vector<std::string>& folders);

    // Deletes the folders and takes them out of the in-use set; a folder already gone is fine.
    void discard(const std::vector<std::string>& folders);

    // Deletes every copy folder that is not in use and whose owner is none of the live job ids.
    void cleanup(const std::set<std::string>& liveIds);

private:
    // The given name when not blank, else the source's last component; the source's extension
    // added to a name without any "."; then made safe as one file name.
    static std::string fileName(const QUrl& source, const std::optional<std::string>& name);

    void owner(const std::string& folder, std::string_view text);
    bool owned(std::string_view path) const;
    void requireOwned(std::string_view path) const;

    std::string root_;
    std::recursive_mutex lock_;
    std::set<std::string> active_;
};

} // namespace tandrel::ios
