#pragma once

#include "transfer/model/ContentReader.h"
#include "transfer/model/SelectedContent.h"

#include <string>
#include <string_view>

namespace tandrel::transfer {

// Text snippets and links sent as small files whose bytes live in the reference itself: the
// token is "inline:" + Base64 of the UTF-8 bytes, the version their BLAKE2b-256 digest in hex.
// Stateless; also the reader of those references.
class InlineContentAccess : public ContentReader {
public:
    static constexpr std::string_view kTokenPrefix = "inline:";
    static constexpr std::string_view kTextName = "Metin.txt";
    static constexpr std::string_view kLinkName = "Bağlantı.txt";
    static constexpr std::string_view kTextMediaType = "text/plain; charset=utf-8";
    static constexpr std::string_view kLinkMediaType = "text/uri-list; charset=utf-8";

    // One TEXT entry holding the text exactly as given. Ill-formed UTF-8 is a CharacterCodingError.
    SelectedContent text(std::string_view text) const;
    SelectedContent text(std::string_view text, std::string transferId) const;

    // One LINK entry; the link needs a scheme and no white space or control characters.
    SelectedContent link(std::string_view url) const;
    SelectedContent link(std::string_view url, std::string transferId) const;

    // Checks that the reference still yields its content; returns it unchanged.
    ContentReference retain(const ContentReference& reference, std::stop_token stop) override;
    std::unique_ptr<AssetReader> open(const ContentReference& reference, std::stop_token stop) override;
};

} // namespace tandrel::transfer
