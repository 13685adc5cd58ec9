/*
 * Packs a text or link into its own reference and reads it back from there, with no storage in
 * between. On the way out, the bytes are encoded into the token, hashed into the version and
 * listed as a one-entry selection. On the way back, retain and open share one path that decodes
 * the token and checks the digest again. No state is kept between calls, so any instance can read
 * a reference another one made.
 */
#include "transfer/model/InlineContentAccess.h"

#include "crypto/Base64.h"
#include "crypto/Blake2b.h"
#include "runtime/CharacterCodingError.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "transfer/model/ContentAccessException.h"
#include "transfer/model/ContentManifestBuilder.h"
#include "transfer/model/InlineAssetReader.h"
#include "transfer/model/UnicodeText.h"

#include <utility>

namespace tandrel::transfer {

namespace {

// A view, not a copy, so the text must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string versionOf(std::span<const std::uint8_t> content) {
    return runtime::hex(crypto::Blake2b::hash256(content));
}

SelectedContent select(std::string_view text, std::string transferId, std::string_view name, TransferContentKind kind,
                       std::string_view mediaType) {
    // Runs before any encoding, so ill-formed text fails without producing a reference.
    if (!runtime::isValidUtf8(text)) {
        throw runtime::CharacterCodingError();
    }
    const auto bytes = bytesOf(text);
    ContentReference reference(std::string(InlineContentAccess::kTokenPrefix) + crypto::Base64::encode(bytes),
                               versionOf(bytes));
    ContentManifestBuilder builder(std::move(transferId));
    // The size counts UTF-8 bytes, not characters: "Bağ" is 4.
    builder.add(name, kind, static_cast<std::int64_t>(bytes.size()), std::move(reference), std::nullopt,
                std::string(mediaType));
    // Building from an rvalue moves the reference out, so the token, which carries the whole
    // content, is not copied here.
    return std::move(builder).build(false);
}

bool isControl(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool isSchemeCharacter(char32_t c) {
    return unicode::isLetter(c) || unicode::isDigit(c) || c == U'+' || c == U'-' || c == U'.';
}

bool isValidLink(std::string_view url) {
    // Ill-formed bytes decode to U+FFFD, so a link with them after its scheme can pass here;
    // select then refuses it.
    const std::u32string link = runtime::decodeUtf8(url);
    const std::size_t colon = link.find(U':');
    const std::u32string_view scheme =
        colon == std::u32string::npos ? std::u32string_view() : std::u32string_view(link).substr(0, colon);
    // No colon and a leading colon both give an empty scheme: "example" and ":x" fail, "mailto:a"
    // passes.
    if (scheme.empty() || !unicode::isLetter(scheme.front())) {
        return false;
    }
    for (char32_t c : scheme) {
        if (!isSchemeCharacter(c)) {
            return false;
        }
    }
    for (char32_t c : link) {
        if (unicode::isSpaceSeparator(c) || isControl(c)) {
            return false;
        }
    }
    return true;
}

// The content a reference names, or the reader's failure.
std::vector<std::uint8_t> contentOf(const ContentReference& reference) {
    const std::string_view token = reference.token();
    if (!token.starts_with(InlineContentAccess::kTokenPrefix)) {
        throw ContentAccessException(ContentAccessFailure::UNAVAILABLE, "invalid inline content reference");
    }
    std::optional<std::vector<std::uint8_t>> decoded =
        crypto::Base64::decode(token.substr(InlineContentAccess::kTokenPrefix.size()));
    if (!decoded) {
        throw ContentAccessException(ContentAccessFailure::UNAVAILABLE, "invalid inline content",
                                     std::make_exception_ptr(runtime::ArgumentError("invalid base64 text")));
    }
    std::vector<std::uint8_t> content = std::move(*decoded);
    // A reference without a version is refused as well, since its bytes could not be checked
    // against anything.
    if (!reference.version() || *reference.version() != versionOf(content)) {
        throw ContentAccessException(ContentAccessFailure::SOURCE_CHANGED, "inline content changed");
    }
    return content;
}

} // namespace

SelectedContent InlineContentAccess::text(std::string_view text) const {
    return this->text(text, newTransferId());
}

SelectedContent InlineContentAccess::text(std::string_view text, std::string transferId) const {
    return select(text, std::move(transferId), kTextName, TransferContentKind::TEXT, kTextMediaType);
}

SelectedContent InlineContentAccess::link(std::string_view url) const {
    return link(url, newTransferId());
}

SelectedContent InlineContentAccess::link(std::string_view url, std::string transferId) const {
    if (!isValidLink(url)) {
        throw runtime::ArgumentError("invalid link");
    }
    return select(url, std::move(transferId), kLinkName, TransferContentKind::LINK, kLinkMediaType);
}

ContentReference InlineContentAccess::retain(const ContentReference& reference, std::stop_token) {
    // Called only for its exceptions; the decoded bytes are dropped.
    contentOf(reference);
    return reference;
}

std::unique_ptr<AssetReader> InlineContentAccess::open(const ContentReference& reference, std::stop_token) {
    // Decodes and checks again rather than relying on an earlier retain; the reader then owns the
    // bytes.
    return std::make_unique<InlineAssetReader>(contentOf(reference));
}

} // namespace tandrel::transfer
