/*
 * Turns picked URLs into entries with lasting references, and later turns such a reference back
 * into a reader. Selecting runs through prepare, walk, visit and addFile, with visit calling
 * itself for subfolders; an item that fails is recorded as unavailable and the walk goes on, while
 * a cancellation or a refusal by the measure ends it. Reading runs through open, openRetained and
 * resolve, which takes apart the token that addFile puts together, so those two must change as a
 * pair. Access to a picked item is held for its whole walk, or until the reader is closed.
 */
#include "transfer/files/IosFileContentAccess.h"

#include "crypto/Base64.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "transfer/files/IosFileFailure.h"
#include "transfer/files/IosFiles.h"
#include "transfer/model/ContentAccessException.h"
#include "transfer/model/ContentManifestBuilder.h"
#include "transfer/stream/RequestTooLarge.h"

#include <cerrno>
#include <exception>
#include <utility>

namespace tandrel::transfer {

namespace {

// Why content cannot be read, from the failure that showed it; errno compared by name.
ContentAccessFailure reason(const std::exception& failure) {
    // A failure that already carries a reason keeps it. Only an IosFileFailure is judged by its
    // errno; what is left, such as the StateError for a source that disappeared, counts as
    // IO_ERROR.
    if (const auto* access = dynamic_cast<const ContentAccessException*>(&failure)) {
        return access->reason();
    }
    if (const auto* file = dynamic_cast<const IosFileFailure*>(&failure)) {
        switch (file->code()) {
        case EPERM:
        case EACCES:
            return ContentAccessFailure::ACCESS_REVOKED;
        case ENOENT:
            return ContentAccessFailure::UNAVAILABLE;
        case ELOOP:
            // A symbolic link, or a picked folder's root replaced.
            return ContentAccessFailure::SOURCE_CHANGED;
        default:
            return ContentAccessFailure::IO_ERROR;
        }
    }
    return ContentAccessFailure::IO_ERROR;
}

bool isFileKind(TransferContentKind kind) {
    switch (kind) {
    case TransferContentKind::FILE:
    case TransferContentKind::FOLDER:
    case TransferContentKind::PHOTO:
    case TransferContentKind::VIDEO:
        return true;
    case TransferContentKind::TEXT:
    case TransferContentKind::LINK:
        return false;
    }
    // Only a value outside the enumerators gets here, and it is refused like text and links.
    return false;
}

std::string encode(std::string_view text) {
    return crypto::Base64::encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void recordUnavailable(ContentManifestBuilder& builder, const std::string& name, const std::exception& failure) {
    // A blank name would make the record itself fail and end the whole selection.
    builder.unavailable(runtime::isBlank(name) ? std::string(IosFileContentAccess::kDefaultName) : name,
                        reason(failure));
}

// Access to a picked item, stopped once if it was started.
class ScopedAccess {
public:
    // Members are initialised in the order they are declared, so startAccessing sees url_ after
    // the move into it. Declaring accessed_ before url_ would pass a URL that does not exist yet.
    ScopedAccess(FileAccessPlatform& platform, PickedUrl url)
        : platform_(platform), url_(std::move(url)), accessed_(platform_.startAccessing(url_)) {}
    ~ScopedAccess() { stop(); }
    // A copy would stop the access a second time for a single start.
    ScopedAccess(const ScopedAccess&) = delete;
    ScopedAccess& operator=(const ScopedAccess&) = delete;

    // The flag is cleared before the platform call, so a later stop, the destructor's included,
    // does nothing. As this is noexcept, an exception from stopAccessing would end the process.
    void stop() noexcept {
        if (accessed_) {
            accessed_ = false;
            platform_.stopAccessing(url_);
        }
    }

private:
    FileAccessPlatform& platform_;
    PickedUrl url_;
    // True only while a started access is still owed its stop.
    bool accessed_;
};

// The reader handed out by `open`: the version-checked reader, holding access to the picked
// item until it is closed. One consumer; `close` is idempotent for that one caller.
class ScopedReader final : public AssetReader {
public:
    ScopedReader(std::unique_ptr<AssetReader> inner, std::unique_ptr<ScopedAccess> access)
        : inner_(std::move(inner)), access_(std::move(access)) {}

    // Gives the consumer one type for a failed read. Cancellations and failures that already have
    // a reason pass unchanged, and their clauses must stay above the general one, which would
    // otherwise wrap them too.
    std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                      std::stop_token stop) override {
        try {
            return inner_->read(buffer, offset, length, stop);
        } catch (const runtime::CancelledError&) {
            throw;
        } catch (const ContentAccessException&) {
            throw;
        } catch (const std::exception& failure) {
            throw ContentAccessException(reason(failure), "source read failed", std::current_exception());
        }
    }

    void close() override {
        if (closed_) {
            return;
        }
        // Set before the inner close, so a close that throws is not tried again by a second call.
        closed_ = true;
        try {
            inner_->close();
        } catch (...) {
            // Access ends after the inner reader's close on both paths, and a failed close still
            // reaches the caller.
            access_->stop();
            throw;
        }
        access_->stop();
    }

private:
    std::unique_ptr<AssetReader> inner_;
    std::unique_ptr<ScopedAccess> access_;
    bool closed_ = false;
};

// A folder of the pick opened by a walk from its root; an invalid descriptor when it or a folder
// above it is gone, which its children then report as having disappeared.
IosDescriptor openFolder(const IosFiles& files, const std::string& relative) {
    try {
        return relative.empty() ? files.openRootFolder() : files.openFolder(relative, false);
    } catch (const IosFileFailure& failure) {
        // Any other errno is rethrown and recorded against the child being looked at. The caller
        // then still holds no descriptor, so the next child tries the open again.
        if (failure.code() == ENOENT) {
            return IosDescriptor();
        }
        throw;
    }
}

// What the measure threw, carried out of the walk. Not a std::exception, so that no item's
// failure handling takes it for that item being unavailable: it ends the whole selection.
struct MeasureRefused {
    std::exception_ptr failure;
};

} // namespace

// One picked item being walked.
struct IosFileContentAccess::Pick {
    PickedUrl url;
    std::string path;
    // Already in Base64: made once for the pick and repeated in the token of each file below it.
    std::string bookmark;
    IosFileInfo facts;
    // Set only when the pick is a directory. It is dereferenced only for directories and for files
    // with a relative path, and both imply such a pick.
    std::optional<IosFiles> folder;
    TransferContentKind kind;
    // Null when the selection is not measured.
    OneMessageMeasure* measure;

    // Counts an entry the builder has just taken and hands the same entry back, so the call can
    // wrap builder.add. A std::exception from the measure travels as MeasureRefused past the
    // handlers in visit and walk, until prepare unwraps it.
    const TransferEntry& measured(const TransferEntry& entry) const {
        if (measure != nullptr) {
            try {
                measure->add(entry);
            } catch (const std::exception&) {
                throw MeasureRefused{std::current_exception()};
            }
        }
        return entry;
    }
};

struct IosFileContentAccess::Resolved {
    PickedUrl url;
    // The decoded path below the picked folder, empty when the reference names the picked item
    // itself.
    std::string relative;
};

IosFileContentAccess::IosFileContentAccess(std::shared_ptr<FileAccessPlatform> platform)
    : platform_(std::move(platform)) {}

SelectedContent IosFileContentAccess::prepare(const std::vector<PickedUrl>& picked) {
    return prepare(picked, newTransferId());
}

SelectedContent IosFileContentAccess::prepare(const std::vector<PickedUrl>& picked, std::string transferId,
                                              TransferContentKind kind, std::stop_token stop,
                                              OneMessageMeasure* measure) {
    // Checked before any item is touched, so a wrong kind fails the call instead of marking each
    // pick unavailable.
    if (!isFileKind(kind)) {
        throw runtime::ArgumentError("unsupported file content kind");
    }
    ContentManifestBuilder builder(std::move(transferId));
    try {
        walk(picked, kind, stop, measure, builder);
    } catch (const MeasureRefused& refused) {
        // Rethrows what the measure threw in its own type, so the caller can catch RequestTooLarge
        // and never meets the wrapper.
        std::rethrow_exception(refused.failure);
    }
    return std::move(builder).build(false);
}

void IosFileContentAccess::walk(const std::vector<PickedUrl>& picked, TransferContentKind kind,
                                const std::stop_token& stop, OneMessageMeasure* measure,
                                ContentManifestBuilder& builder) {
    for (const auto& url : picked) {
        runtime::throwIfStopped(stop);
        // Started before the item is inspected and kept to the end of this loop pass, so it covers
        // the whole walk below the item and is stopped on every way out, exceptions included.
        ScopedAccess access(*platform_, url);
        // Taken outside the try block because the handler below needs it to record the item.
        const auto name = url.lastPathComponent().value_or(std::string(kDefaultName));
        try {
            // These checks throw so that the one handler below records the pick as unavailable;
            // the next pick is still walked.
            if (url.scheme() != "file") {
                throw runtime::ArgumentError("file URL required");
            }
            if (!url.path()) {
                throw runtime::StateError("file URL has no path");
            }
            const auto facts = IosFiles::pathInfo(*url.path());
            if (!facts) {
                throw runtime::StateError("source is unavailable");
            }
            if (!facts->directory() && !facts->regular()) {
                throw runtime::ArgumentError("special files cannot be sent");
            }
            // Asked for once, before anything is added. Without a bookmark no reference to this
            // pick could be opened later, so the whole pick is given up, a folder with all its
            // children.
            const auto bookmark = platform_->bookmark(url);
            if (!bookmark) {
                throw ContentAccessException(ContentAccessFailure::ACCESS_REVOKED,
                                             "source access could not be retained");
            }
            Pick pick{url, *url.path(), crypto::Base64::encode(*bookmark), *facts, std::nullopt, kind, measure};
            if (facts->directory()) {
                pick.folder.emplace(*url.path());
                pick.folder->prepare(false);
            }
            // An empty relative path stands for the pick itself throughout the walk. It has no
            // parent entry and no open folder around it.
            visit(pick, "", name, pick.facts, nullptr, std::nullopt, builder, stop);
        } catch (const runtime::CancelledError&) {
            // Must come before the general handler, which would record a cancellation as an
            // unavailable item and carry on with the next pick.
            throw;
        } catch (const std::exception& failure) {
            recordUnavailable(builder, name, failure);
        }
    }
}

// Adds one item and, for a folder, all that can be read below it. A failure is recorded here under
// the item's own name and goes no further, so the handler inside the loop is for what fails before
// a child is visited, such as opening its folder.
void IosFileContentAccess::visit(const Pick& pick, const std::string& relative, const std::string& name,
                                 const IosFileInfo& facts, const IosDescriptor* folder,
                                 const std::optional<std::string>& parentId, ContentManifestBuilder& builder,
                                 const std::stop_token& stop) {
    runtime::throwIfStopped(stop);
    try {
        if (facts.directory()) {
            // Listed first: a folder that cannot be listed adds no entry and counts once.
            const auto children = pick.folder->children(relative);
            const std::string added =
                pick.measured(builder.add(name, TransferContentKind::FOLDER, 0, std::nullopt, parentId)).id();
            // The children are looked at from the folder opened once (by a walk that checks the
            // root), not by a walk per child. It is let go before a subfolder is walked, so a deep
            // tree never holds a descriptor per level.
            std::optional<IosDescriptor> held;
            for (const auto& child : children) {
                runtime::throwIfStopped(stop);
                // No leading slash at the root: child "b.txt" gives "b.txt" there and "docs/b.txt"
                // inside "docs".
                const std::string path = relative.empty() ? child : relative + "/" + child;
                try {
                    // Opened on first need and again after each subfolder. For the children a.txt,
                    // sub and b.txt the folder is opened for a.txt, let go before sub and opened
                    // anew for b.txt.
                    if (!held) {
                        held = openFolder(*pick.folder, relative);
                    }
                    // An invalid descriptor means that the folder is gone. It stays in held, so
                    // the remaining children are reported without another attempt to open it.
                    const auto childFacts =
                        held->get() >= 0 ? pick.folder->infoIn(*held, child) : std::optional<IosFileInfo>();
                    if (!childFacts) {
                        throw runtime::StateError("source disappeared");
                    }
                    if (childFacts->directory()) {
                        held.reset();
                    }
                    // A file gets the open folder that holds it; a subfolder gets null, as it
                    // opens its own. The id of the entry just added becomes the parent of the
                    // child.
                    visit(pick, path, child, *childFacts, held ? &*held : nullptr, added, builder, stop);
                } catch (const runtime::CancelledError&) {
                    throw;
                } catch (const std::exception& failure) {
                    recordUnavailable(builder, child, failure);
                }
            }
            return;
        }
        // walk has already turned away a special file that was picked directly, so this meets the
        // ones found inside a folder.
        if (!facts.regular()) {
            throw ContentAccessException(ContentAccessFailure::UNAVAILABLE, "special files cannot be sent");
        }
        addFile(pick, relative, name, facts, folder, parentId, builder);
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (const std::exception& failure) {
        recordUnavailable(builder, name, failure);
    }
}

void IosFileContentAccess::addFile(const Pick& pick, const std::string& relative, const std::string& name,
                                   const IosFileInfo& facts, const IosDescriptor* folder,
                                   const std::optional<std::string>& parentId, ContentManifestBuilder& builder) {
    // Built at its exact size: a large pick holds one token per file for the whole transfer.
    const std::string encoded = encode(relative);
    std::string token;
    // Prefix, bookmark, one character for "#" and the encoded path. With a bookmark of 400
    // characters and the path "a/b.md", whose 6 bytes encode to 8 characters, that is 9 + 400 + 1
    // + 8 = 418.
    token.reserve(kTokenPrefix.size() + pick.bookmark.size() + 1 + encoded.size());
    // Base64 never produces "#", so resolve can split the token there without any escaping.
    token.append(kTokenPrefix).append(pick.bookmark).append("#").append(encoded);
    ContentReference reference(std::move(token), facts.version());
    // Proves that the file can be read in the version it was picked in.
    if (relative.empty()) {
        IosFiles::openSelectedFile(pick.path, reference.version())->close();
    } else {
        // Takes the bare name, not the relative path, because folder is the directory that
        // directly holds the file. It is never null here: visit passes null only for the pick
        // itself and for directories.
        pick.folder->checkReadableIn(*folder, name, reference.version());
    }
    const auto fileUrl = relative.empty() ? pick.url : PickedUrl::file(pick.path + "/" + relative);
    auto mediaType = platform_->mediaType(fileUrl);
    // The name decides only when the platform knows no type.
    if (!mediaType) {
        mediaType = mediaTypeFromName(name);
    }
    const auto kind = pick.kind == TransferContentKind::FOLDER ? TransferContentKind::FILE : pick.kind;
    // Added only after the file has proved readable, so a file that fails leaves an unavailable
    // record and no entry. The reference is moved away here and must not be used afterwards.
    pick.measured(builder.add(name, kind, facts.size(), std::move(reference), parentId, std::move(mediaType)));
}

ContentReference IosFileContentAccess::retain(const ContentReference& reference, std::stop_token stop) {
    // Nothing new has to be stored, because the token already carries the bookmark. Opening proves
    // that it still resolves and that the version still fits.
    open(reference, stop)->close();
    return reference;
}

std::unique_ptr<AssetReader> IosFileContentAccess::open(const ContentReference& reference, std::stop_token stop) {
    // Stop is looked at only before the open starts; later reads bring their own token.
    runtime::throwIfStopped(stop);
    return openRetained(reference);
}

std::unique_ptr<AssetReader> IosFileContentAccess::openSelected(const ContentReference& selected,
                                                                std::stop_token stop) {
    return open(selected, std::move(stop));
}

// Reverses the token built by addFile and asks the platform for the item. A wrong prefix is
// UNAVAILABLE; a damaged token or a bookmark that no longer serves is ACCESS_REVOKED.
IosFileContentAccess::Resolved IosFileContentAccess::resolve(const ContentReference& reference) {
    const std::string_view token = reference.token();
    if (!token.starts_with(kTokenPrefix)) {
        throw ContentAccessException(ContentAccessFailure::UNAVAILABLE, "invalid iOS file reference");
    }
    try {
        const auto rest = token.substr(kTokenPrefix.size());
        const auto separator = rest.find('#');
        // Exactly one separator is accepted: "QUJD#" passes as a picked file with an empty path,
        // while "QUJD" and "QUJD#QUJD#" are refused.
        if (separator == std::string_view::npos || rest.find('#', separator + 1) != std::string_view::npos) {
            throw runtime::ArgumentError("file reference needs one separator");
        }
        const auto bookmark = crypto::Base64::decode(rest.substr(0, separator));
        // Only the bookmark may not be empty; an empty path is the normal form for a picked file.
        if (!bookmark || bookmark->empty()) {
            throw runtime::ArgumentError("file reference has no bookmark");
        }
        const auto relative = crypto::Base64::decode(rest.substr(separator + 1));
        if (!relative) {
            throw runtime::ArgumentError("file reference path is not base64");
        }
        std::string path(relative->begin(), relative->end());
        if (!runtime::isValidUtf8(path)) {
            throw runtime::ArgumentError("file reference path is not utf-8");
        }
        const auto resolved = platform_->resolve(*bookmark);
        // A stale bookmark is refused although it still names an item. The reference is fixed, so
        // a renewed bookmark has no place to go.
        if (!resolved || resolved->stale) {
            throw ContentAccessException(ContentAccessFailure::ACCESS_REVOKED,
                                         "source bookmark must be selected again");
        }
        return Resolved{resolved->url, std::move(path)};
    } catch (const ContentAccessException&) {
        // Keeps the reason and message chosen above, which the next handler would replace.
        throw;
    } catch (const std::exception&) {
        throw ContentAccessException(ContentAccessFailure::ACCESS_REVOKED, "source bookmark is unavailable",
                                     std::current_exception());
    }
}

std::unique_ptr<AssetReader> IosFileContentAccess::openRetained(const ContentReference& reference) {
    auto resolved = resolve(reference);
    // Started before the path is inspected. Until the reader takes it over, a throw below destroys
    // this object and so stops the access.
    auto access = std::make_unique<ScopedAccess>(*platform_, resolved.url);
    try {
        const auto& path = resolved.url.path();
        if (!path) {
            throw runtime::StateError("file URL has no path");
        }
        const auto facts = IosFiles::pathInfo(*path);
        if (!facts) {
            throw ContentAccessException(ContentAccessFailure::UNAVAILABLE, "source disappeared");
        }
        // The item's kind is looked up anew on each open. A reference to "docs/b.txt" no longer
        // fits when a plain file now stands where the picked folder was.
        if (!facts->directory() && !resolved.relative.empty()) {
            throw runtime::ArgumentError("file bookmark has a child path");
        }
        std::unique_ptr<AssetReader> inner;
        if (facts->directory()) {
            // Prepared afresh over the folder's present location.
            IosFiles folder(*path);
            folder.prepare(false);
            // The folder object ends with this block while the reader lives on, so the reader must
            // not depend on it.
            inner = folder.openReader(resolved.relative, reference.version());
        } else {
            inner = IosFiles::openSelectedFile(*path, reference.version());
        }
        // From here the reader owns the access, which lasts until its close or its destruction.
        return std::make_unique<ScopedReader>(std::move(inner), std::move(access));
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (const ContentAccessException&) {
        throw;
    } catch (const std::exception& failure) {
        // Failures without a reason of their own get one from their errno, for instance
        // ACCESS_REVOKED for EACCES, and the original stays attached as the cause.
        throw ContentAccessException(reason(failure), "source is no longer accessible", std::current_exception());
    }
}

} // namespace tandrel::transfer
