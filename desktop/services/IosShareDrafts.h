#pragma once

#include "desktop/services/IosSharedDraft.h"
#include "transfer/model/TransferJob.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::ios {

// The app's side of the share extension's drafts under the shared container's "ShareDrafts":
// offers the committed drafts that pass every check, binds them to the send that takes them,
// deletes a draft once that send completed with every item verified, and offers it again
// otherwise. It never writes a draft or an item; its only writes are binding files and the
// removal of bindings and drafts. Every failure is raised, never logged; each public call holds
// one recursive lock from start to end.
class IosShareDrafts {
public:
    // The draft directory holds at most this much description...
    static constexpr std::int64_t kMaxDescriptionBytes = 1'048'576;
    // ...and a binding of 32 characters, read with room to spare.
    static constexpr std::int64_t kMaxBindingBytes = 128;

    explicit IosShareDrafts(std::string root);

    IosShareDrafts(const IosShareDrafts&) = delete;
    IosShareDrafts& operator=(const IosShareDrafts&) = delete;

    const std::string& root() const noexcept { return root_; }

    // The drafts to offer, in ascending order of their ids, after deleting those whose bound send
    // completed cleanly and unbinding those whose send is gone or ended otherwise. `jobs` is the
    // caller's current list of transfer jobs. A draft that fails a check, or whose binding does,
    // is skipped with one line in the system log and left untouched; the others are still offered.
    std::vector<IosSharedDraft> pending(const std::vector<transfer::TransferJob>& jobs);

    // Binds each draft, in the order given, to the send with this transfer id. Drafts bound
    // before a failure stay bound.
    void bind(const std::vector<std::string>& draftIds, const std::string& transferId);

    void unbind(const std::vector<std::string>& draftIds);

    // Deletes a draft that still passes its checks; a draft that is gone is no failure.
    void discard(const std::string& draftId);

    // The lowercase UUID form of draft and entry ids.
    static bool draftId(std::string_view text) noexcept;

private:
    struct Checked {
        IosSharedDraft draft;
        std::optional<std::string> bound;
    };

    // The draft and the transfer id it is bound to, or nullopt (logged) when either fails a check.
    std::optional<Checked> checked(const std::string& id) const;
    std::optional<std::string> binding(const std::string& id) const;
    IosSharedDraft read(const std::string& id) const;
    std::vector<std::uint8_t> readBytes(const std::string& path, std::int64_t limit) const;
    void directory(const std::string& path) const;
    std::string owned(const std::string& id) const;
    static const std::string& transferId(const std::string& text);

    std::string root_;
    std::recursive_mutex lock_;
};

// The reader over the shared container of the app group named by the build, or none when the
// build names no group (nothing is logged) or the container cannot be had. The container is the
// data home plus the group identifier, a private directory made when missing.
std::unique_ptr<IosShareDrafts> iosShareDrafts();

} // namespace tandrel::ios
