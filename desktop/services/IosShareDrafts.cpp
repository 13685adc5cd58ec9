/*
 * Reads share drafts from disk, checks them against a strict layout and ties them to transfer
 * jobs. A draft is a directory named by its id, with a JSON description, an items tree and, once
 * bound, a small file holding a transfer id. Listing runs each id-named directory through the
 * checks, then compares its binding with the caller's jobs to offer it, hold it back or delete it.
 * Binding and discarding read the draft again before they change it, since files may change
 * between calls. The lock is recursive because listing calls discarding while holding it.
 */
#include "desktop/services/IosShareDrafts.h"

#include "desktop/services/BuildSettings.h"
#include "desktop/services/IosPaths.h"
#include "desktop/services/SystemLog.h"
#include "platform/files/PrivateFiles.h"
#include "platform/xdg/XdgDirectories.h"
#include "runtime/CharacterCodingError.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace tandrel::ios {

namespace {

using runtime::ArgumentError;
using runtime::StateError;
using transfer::TransferContentKind;

// 32 hex digits and 4 hyphens.
constexpr std::size_t kUuidLength = 36;
constexpr std::size_t kTransferIdLength = 32;

struct KindName {
    std::string_view name;
    TransferContentKind kind;
};

// Names are matched exactly, case included; a description with a kind outside this table is
// refused as a whole.
constexpr std::array<KindName, 6> kKinds{{
    {"file", TransferContentKind::FILE},
    {"folder", TransferContentKind::FOLDER},
    {"photo", TransferContentKind::PHOTO},
    {"video", TransferContentKind::VIDEO},
    {"text", TransferContentKind::TEXT},
    {"link", TransferContentKind::LINK},
}};

bool lowerHex(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Takes code points, not bytes: 0x80 to 0x9F are controls as characters, but as bytes they also
// occur inside ordinary UTF-8 letters.
bool controlCharacter(char32_t c) noexcept {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Not blank, not "." or "..", one path component, no control character.
bool safeName(const std::string& name) {
    if (runtime::isBlank(name) || name == "." || name == "..") {
        return false;
    }
    for (char32_t c : runtime::decodeUtf8(name)) {
        if (c == U'/' || c == U'\\' || controlCharacter(c)) {
            return false;
        }
    }
    return true;
}

// A missing key and a value of another type both give nullopt, since QJsonObject returns an
// undefined value for an unknown key.
std::optional<std::string> stringMember(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

// A JSON number whose value, fraction cut off, is 1.
bool versionOne(const QJsonValue& value) {
    // So 1 and 1.9 pass, while 0.9, 2 and the string "1" do not.
    return value.isDouble() && std::trunc(value.toDouble()) == 1.0;
}

// Only a folder has to be a directory; text and link entries are regular files on disk, just like
// photos.
bool matchesKind(platform::files::FileType type, TransferContentKind kind) {
    return kind == TransferContentKind::FOLDER ? type == platform::files::FileType::DIRECTORY
                                               : type == platform::files::FileType::REGULAR;
}

// A completed job can still carry items that failed, so the state alone is not enough. A completed
// job with no results at all counts as clean.
bool completedCleanly(const transfer::TransferJob& job) {
    return job.state() == transfer::TransferJobState::COMPLETED &&
           std::none_of(job.results().begin(), job.results().end(),
                        [](const transfer::TransferItemResult& result) { return result.failure().has_value(); });
}

} // namespace

IosShareDrafts::IosShareDrafts(std::string root) : root_(std::move(root)) {}

// Uppercase digits are refused. As only hex digits and hyphens get through, an accepted id holds
// no slash or dot and can serve as a single path component.
bool IosShareDrafts::draftId(std::string_view text) noexcept {
    if (text.size() != kUuidLength) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !lowerHex(text[i])) {
            return false;
        }
    }
    return true;
}

// Returns its own argument by reference, so the result lives only as long as the string passed in.
// The binding reader returns by value and thus copies its local text in time.
const std::string& IosShareDrafts::transferId(const std::string& text) {
    if (text.size() != kTransferIdLength || !std::all_of(text.begin(), text.end(), lowerHex)) {
        throw ArgumentError("invalid share transfer binding");
    }
    return text;
}

// Paths into a draft are built through this method, so an id of the wrong form throws before it
// reaches the file system.
std::string IosShareDrafts::owned(const std::string& id) const {
    if (!draftId(id)) {
        throw ArgumentError("invalid share draft identity");
    }
    return root_ + "/" + id;
}

// A missing path fails in the same way as one that is not a directory.
void IosShareDrafts::directory(const std::string& path) const {
    const auto attributes = platform::files::attributesOf(path);
    if (!attributes || attributes->type != platform::files::FileType::DIRECTORY) {
        throw ArgumentError("share directory changed");
    }
}

std::vector<std::uint8_t> IosShareDrafts::readBytes(const std::string& path, std::int64_t limit) const {
    const auto attributes = platform::files::attributesOf(path);
    if (!attributes) {
        throw StateError("share metadata unavailable");
    }
    // Tested before any content is read: with the binding limit of 128, a file of 0 or 129 bytes
    // stops here.
    if (attributes->type != platform::files::FileType::REGULAR || attributes->size < 1 || attributes->size > limit) {
        throw ArgumentError("invalid share metadata");
    }
    auto bytes = platform::files::readBounded(path, static_cast<std::size_t>(limit));
    if (!bytes) {
        throw StateError("Required value was null.");
    }
    // The file may have changed since its attributes were read.
    if (bytes->empty() || bytes->size() > static_cast<std::size_t>(limit)) {
        throw ArgumentError("share metadata changed");
    }
    return std::move(*bytes);
}

// Works from the outside in: directories, description, then entry by entry. The first mismatch
// throws, so a caller never gets a partly checked draft.
IosSharedDraft IosShareDrafts::read(const std::string& id) const {
    const std::string draft = owned(id);
    directory(root_);
    directory(draft);

    const auto bytes = readBytes(draft + "/draft.json", kMaxDescriptionBytes);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw StateError("invalid share draft");
    }
    const QJsonObject top = document.object();
    // The id in the description must equal the directory's name, so a description copied into
    // another draft's directory is refused. A missing owner or id is nullopt, which compares
    // unequal and fails too.
    if (!versionOne(top.value(QLatin1String("version"))) ||
        stringMember(top, "owner") != std::string(shareBundleIdentifier()) || stringMember(top, "id") != id) {
        throw ArgumentError("share draft identity changed");
    }
    const QJsonValue entriesValue = top.value(QLatin1String("entries"));
    if (!entriesValue.isArray()) {
        throw StateError("share entries missing");
    }
    const QJsonArray entries = entriesValue.toArray();
    if (entries.isEmpty()) {
        throw ArgumentError("share draft is empty");
    }

    IosSharedDraft result{id, {}};
    std::set<std::string> ids;
    std::set<std::string> paths;
    for (const QJsonValue& value : entries) {
        if (!value.isObject()) {
            throw StateError("invalid share entry");
        }
        const QJsonObject entry = value.toObject();
        const auto entryId = stringMember(entry, "id");
        if (!entryId) {
            throw StateError("share entry identity missing");
        }
        // The form is tested first, so only well-formed ids enter the set; insert reports false
        // for one seen before, and a single duplicate refuses the whole draft.
        if (!draftId(*entryId) || !ids.insert(*entryId).second) {
            throw ArgumentError("duplicate or invalid share entry identity");
        }
        const auto name = stringMember(entry, "name");
        if (!name) {
            throw StateError("share entry name missing");
        }
        if (!safeName(*name)) {
            throw ArgumentError("unsafe shared name");
        }
        const auto path = stringMember(entry, "path");
        if (!path) {
            throw StateError("share entry path missing");
        }
        // The stated path must equal the one rebuilt from the checked id and name, such as
        // "items/" + id + "/a.jpg". With slashes and ".." already refused in the name, its text
        // cannot climb out of the items directory.
        if (*path != "items/" + *entryId + "/" + *name || !paths.insert(*path).second) {
            throw ArgumentError("unsafe or duplicate shared path");
        }
        directory(draft + "/items");
        directory(draft + "/items/" + *entryId);
        const auto kindName = stringMember(entry, "kind");
        const auto kind =
            std::find_if(kKinds.begin(), kKinds.end(), [&](const KindName& known) { return kindName == known.name; });
        if (kind == kKinds.end()) {
            throw StateError("unsupported shared content");
        }
        const std::string item = draft + "/" + *path;
        const auto attributes = platform::files::attributesOf(item);
        if (!attributes) {
            throw StateError("Required value was null.");
        }
        if (!matchesKind(attributes->type, kind->kind)) {
            throw ArgumentError("shared source changed");
        }
        // The URL points at the file inside the draft, not at a copy, so removing the draft also
        // removes what its entries refer to.
        result.entries.push_back({QUrl::fromLocalFile(QString::fromStdString(item)), kind->kind});
    }
    return result;
}

// No binding file means unbound and gives nullopt; a file that is there but malformed throws
// instead of passing for unbound.
std::optional<std::string> IosShareDrafts::binding(const std::string& id) const {
    const std::string path = owned(id) + "/transfer";
    if (!platform::files::present(path)) {
        return std::nullopt;
    }
    const auto bytes = readBytes(path, kMaxBindingBytes);
    std::string text(bytes.begin(), bytes.end());
    if (!runtime::isValidUtf8(text)) {
        throw runtime::CharacterCodingError();
    }
    return transferId(text);
}

std::optional<IosShareDrafts::Checked> IosShareDrafts::checked(const std::string& id) const {
    // One refused draft must not hide the others: it is named in the log with the check it failed
    // and left on disk as it is. The message is a fixed sentence, never the draft's content.
    const auto refused = [&id](const runtime::Failure& failure) {
        systemLog("Tandrel share draft skipped: id=" + id + " check=" + failure.message());
        return std::nullopt;
    };
    // Failures of other types are not caught here and end the whole listing.
    try {
        IosSharedDraft draft = read(id);
        std::optional<std::string> bound = binding(id);
        return Checked{std::move(draft), std::move(bound)};
    } catch (const ArgumentError& failure) {
        return refused(failure);
    } catch (const StateError& failure) {
        return refused(failure);
    } catch (const runtime::CharacterCodingError& failure) {
        return refused(failure);
    }
}

std::vector<IosSharedDraft> IosShareDrafts::pending(const std::vector<transfer::TransferJob>& jobs) {
    std::lock_guard guard(lock_);
    // A root that is not there yet means no drafts, while a root that is something other than a
    // directory throws below.
    if (!platform::files::exists(root_)) {
        return {};
    }
    directory(root_);
    auto names = platform::files::listNames(root_);
    if (!names) {
        throw StateError("Required value was null.");
    }
    // Names that are not ids are passed over without a log line and stay on disk.
    std::erase_if(*names, [](const std::string& name) { return !draftId(name); });
    std::sort(names->begin(), names->end());

    std::vector<IosSharedDraft> offered;
    for (const std::string& id : *names) {
        std::optional<Checked> draft = checked(id);
        if (!draft) {
            continue;
        }
        // Only a send can match; a received transfer with the same id does not count. An unbound
        // draft matches nothing and falls through to being offered.
        const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const transfer::TransferJob& candidate) {
            return draft->bound && candidate.direction() == transfer::TransferDirection::SEND &&
                   candidate.id() == *draft->bound;
        });
        // This test must come before the next ones: a draft delivered in full would otherwise be
        // unbound and offered again.
        if (job != jobs.end() && completedCleanly(*job)) {
            discard(id);
            continue;
        }
        // The send is still under way, so the draft is held back with its binding intact; offering
        // it now could send it twice.
        if (job != jobs.end() && !job->terminal()) {
            continue;
        }
        // What is left has no matching job, or one that is terminal without being clean. The old
        // binding goes before the draft is offered, and if it cannot be removed the listing fails.
        if (draft->bound && !platform::files::removeTree(owned(id) + "/transfer")) {
            throw StateError("share binding could not be cleared");
        }
        offered.push_back(std::move(draft->draft));
    }
    return offered;
}

void IosShareDrafts::bind(const std::vector<std::string>& draftIds, const std::string& transferId) {
    std::lock_guard guard(lock_);
    // The class name is needed because the parameter hides the method. It is called only for its
    // throw, before the loop, so a malformed transfer id binds nothing.
    IosShareDrafts::transferId(transferId);
    for (const std::string& id : draftIds) {
        // The result is dropped; the call is here for its checks, which throw before this draft's
        // binding is written.
        read(id);
        if (!platform::files::writeAtomically(owned(id) + "/transfer", transferId)) {
            throw StateError("share binding could not be saved");
        }
    }
}

// Checks only the form of each id, not the draft, so a binding can be cleared even when the draft
// itself would be refused. Drafts without a binding are passed over.
void IosShareDrafts::unbind(const std::vector<std::string>& draftIds) {
    std::lock_guard guard(lock_);
    for (const std::string& id : draftIds) {
        const std::string binding = owned(id) + "/transfer";
        if (platform::files::present(binding) && !platform::files::removeTree(binding)) {
            throw StateError("share binding could not be cleared");
        }
    }
}

void IosShareDrafts::discard(const std::string& draftId) {
    std::lock_guard guard(lock_);
    const std::string draft = owned(draftId);
    if (!platform::files::exists(draft)) {
        return;
    }
    // Throws when the directory no longer passes as a draft, so nothing is deleted in that case.
    read(draftId);
    if (!platform::files::removeTree(draft)) {
        throw StateError("share draft could not be removed");
    }
}

std::unique_ptr<IosShareDrafts> iosShareDrafts() {
    const std::string group(appGroupIdentifier());
    if (group.empty()) {
        return nullptr;
    }
    std::optional<std::string> container;
    try {
        const std::string path = platform::dataHome() + "/" + group;
        ensureIosDirectory(path);
        // Set only after the directory call has returned, so a filled container means that call
        // did not fail.
        container = path;
    } catch (const runtime::Failure&) {
        // No container: the app works without drafts.
    }
    systemLog(std::string("TANDREL_SHARE_GROUP available=") + (container ? "true" : "false"));
    if (!container) {
        return nullptr;
    }
    // The drafts directory itself is not created here; listing treats its absence as having no
    // drafts.
    return std::make_unique<IosShareDrafts>(*container + "/ShareDrafts");
}

} // namespace tandrel::ios
