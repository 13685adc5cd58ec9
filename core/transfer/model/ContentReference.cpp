/*
 * Checks a reference's strings once, on construction, and hashes them in step with its equality.
 */
#include "transfer/model/ContentReference.h"

#include "runtime/Failure.h"
#include "runtime/Hashing.h"
#include "runtime/Text.h"

namespace tandrel::transfer {

ContentReference::ContentReference(std::string token, std::optional<std::string> version)
    : token_(std::move(token)), version_(std::move(version)) {
    // Tests the member, as the parameter has already been moved from.
    if (runtime::isBlank(token_)) {
        throw runtime::ArgumentError("content token is empty");
    }
    // A missing version is allowed, a blank one is not.
    if (version_ && runtime::isBlank(*version_)) {
        throw runtime::ArgumentError("content version is empty");
    }
}

} // namespace tandrel::transfer

std::size_t std::hash<tandrel::transfer::ContentReference>::operator()(
    const tandrel::transfer::ContentReference& reference) const noexcept {
    return tandrel::runtime::hashCombine(std::hash<std::string>{}(reference.token()), reference.version());
}
