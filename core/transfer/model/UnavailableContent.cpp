/*
 * Builds the record of an unreadable item, throwing ArgumentError when its name is blank, whatever
 * the reason given.
 */
#include "transfer/model/UnavailableContent.h"

#include "runtime/Failure.h"
#include "runtime/Text.h"

namespace tandrel::transfer {

UnavailableContent::UnavailableContent(std::string name, ContentAccessFailure reason)
    : name_(std::move(name)), reason_(reason) {
    if (runtime::isBlank(name_)) {
        throw runtime::ArgumentError("unavailable content name is empty");
    }
}

} // namespace tandrel::transfer
