/*
 * Gives each error kind a fixed English text; the texts are literals, so what() allocates nothing
 * and its pointer outlives the exception.
 */
#include "TandrelShare/ShareDraftError.h"

namespace tandrel::share {

const char* ShareDraftError::what() const noexcept {
    switch (kind_) {
    case Kind::CANCELLED:
        return "share draft cancelled";
    case Kind::EMPTY:
        return "share draft is empty";
    case Kind::FINISHED:
        return "share draft already finished";
    case Kind::UNSUPPORTED_SOURCE:
        return "unsupported share source";
    case Kind::INVALID_LINK:
        return "invalid shared link";
    case Kind::UNAVAILABLE_STREAM:
        return "share stream unavailable";
    case Kind::TOO_LARGE:
        return "share draft too large";
    }
    // Reached only by a value outside the enum.
    return "share draft error";
}

} // namespace tandrel::share
