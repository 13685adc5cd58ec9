/*
 * Passes each content request on to one of two readers, for inline content or for files, and keeps
 * nothing of its own about the request; all three operations choose through route.
 */
#include "desktop/general/RoutingContentReader.h"

#include "transfer/model/InlineContentAccess.h"

namespace tandrel::ios {

transfer::ContentReference RoutingContentReader::retain(const transfer::ContentReference& reference,
                                                        std::stop_token stop) {
    return route(reference).retain(reference, std::move(stop));
}

std::unique_ptr<transfer::AssetReader> RoutingContentReader::open(const transfer::ContentReference& reference,
                                                                  std::stop_token stop) {
    return route(reference).open(reference, std::move(stop));
}

std::unique_ptr<transfer::AssetReader> RoutingContentReader::openSelected(const transfer::ContentReference& selected,
                                                                          std::stop_token stop) {
    return route(selected).openSelected(selected, std::move(stop));
}

transfer::ContentReader& RoutingContentReader::route(const transfer::ContentReference& reference) const {
    // The token's prefix alone decides: a reference without the inline prefix, also one with an
    // empty token, goes to the file reader.
    return reference.token().starts_with(transfer::InlineContentAccess::kTokenPrefix) ? *inline_ : *files_;
}

} // namespace tandrel::ios
