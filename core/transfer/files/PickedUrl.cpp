/*
 * Finds the last name in a slash-separated path by stepping back over trailing slashes: "/a/b//"
 * gives "b", while "/" gives none.
 */
#include "transfer/files/PickedUrl.h"

namespace tandrel::transfer {

std::optional<std::string> PickedUrl::lastPathComponent() const {
    if (!path_) {
        return std::nullopt;
    }
    const auto end = path_->find_last_not_of('/');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const auto slash = path_->rfind('/', end);
    const auto start = slash == std::string::npos ? 0 : slash + 1;
    return path_->substr(start, end + 1 - start);
}

} // namespace tandrel::transfer
