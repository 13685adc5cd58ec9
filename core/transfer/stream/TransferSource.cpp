/*
 * Opens the entries of one outgoing selection for reading and checks, while they are read, that
 * their length still matches the manifest. open() resolves an id to its manifest entry and its
 * source, then wraps the content's own reader in an EntryReader that counts what it delivers.
 * preflight() takes the same path for the entries that are not folders but reads no bytes, so the
 * count checks play no part there.
 */
#include "transfer/stream/TransferSource.h"

#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "transfer/model/ContentAccessException.h"

#include <limits>

namespace tandrel::transfer {
namespace {

[[noreturn]] void contentChanged() {
    throw ContentAccessException(ContentAccessFailure::SOURCE_CHANGED, "content changed after selection");
}

// Hands the caller's buffer to the content's own reader and only checks and counts what comes
// back, so no copy is added.
class EntryReader final : public AssetReader {
public:
    EntryReader(std::unique_ptr<AssetReader> inner, std::optional<std::int64_t> size)
        : inner_(std::move(inner)), size_(size) {}

    std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                      std::stop_token stop) override {
        // The signs are tested first so that the casts keep their values, and the offset before
        // the subtraction so that it cannot wrap: with a 100-byte buffer and offset 60, length may
        // be at most 40.
        if (offset < 0 || length < 0 || static_cast<std::size_t>(offset) > buffer.size() ||
            static_cast<std::size_t>(length) > buffer.size() - static_cast<std::size_t>(offset)) {
            throw runtime::ArgumentError("invalid read range");
        }
        // Answered here because a 0 from the inner reader counts as no progress below.
        if (length == 0) {
            return 0;
        }
        const std::int32_t n = inner_->read(buffer, offset, length, std::move(stop));
        if (n == -1) {
            // With a size of 1000, an end after 900 bytes is a change; without a known size an end
            // at any count is accepted.
            if (size_ && bytes_ != *size_) {
                contentChanged();
            }
            return -1;
        }
        if (n < 1 || n > length) {
            throw ContentAccessException(ContentAccessFailure::IO_ERROR, "content reader made no progress");
        }
        // Tested before the addition, since signed overflow is undefined.
        if (n > std::numeric_limits<std::int64_t>::max() - bytes_) {
            contentChanged();
        }
        bytes_ += n;
        if (size_ && bytes_ > *size_) {
            contentChanged();
        }
        return n;
    }

    void close() override { inner_->close(); }

private:
    std::unique_ptr<AssetReader> inner_;
    std::optional<std::int64_t> size_;
    std::int64_t bytes_ = 0;
};

} // namespace

TransferSource::TransferSource(SelectedContent content, std::shared_ptr<ContentReader> access)
    : content_(std::move(content)), access_(std::move(access)) {
    // Asks the member, as the parameter has already been moved from.
    if (!content_.readyToSend()) {
        throw runtime::ArgumentError("unavailable content must be explicitly excluded before sending");
    }
}

std::vector<UnavailableContent> TransferSource::preflight(std::stop_token stop) const {
    std::vector<UnavailableContent> unavailable;
    for (const auto& entry : content_.manifest().entries()) {
        if (entry.kind() == TransferContentKind::FOLDER) {
            continue;
        }
        try {
            open(entry.id(), stop)->close();
        } catch (const runtime::CancelledError&) {
            // Must stay ahead of the std::exception handler, so that stopping is not listed as an
            // IO_ERROR.
            throw;
        } catch (const ContentAccessException& failure) {
            unavailable.emplace_back(entry.relativePath(), failure.reason());
        } catch (const std::exception&) {
            unavailable.emplace_back(entry.relativePath(), ContentAccessFailure::IO_ERROR);
        }
    }
    return unavailable;
}

std::unique_ptr<AssetReader> TransferSource::open(const std::string& entryId, std::stop_token stop) const {
    const auto* entry = content_.manifest().findEntry(entryId);
    if (entry == nullptr) {
        throw runtime::StateError("unknown transfer entry");
    }
    const auto source = content_.sources().find(entryId);
    if (source == content_.sources().end()) {
        throw runtime::StateError("entry has no readable source");
    }
    return std::make_unique<EntryReader>(access_->openSelected(source->second, std::move(stop)), entry->size());
}

} // namespace tandrel::transfer
