/*
 * Hands out the app group and bundle identifiers that the build supplies to this file as macros.
 */
#include "desktop/services/BuildSettings.h"

namespace tandrel::ios {

std::string_view appGroupIdentifier() noexcept {
    return TANDREL_APP_GROUP;
}

std::string_view bundleIdentifier() noexcept {
    return TANDREL_BUNDLE_ID;
}

std::string_view shareBundleIdentifier() noexcept {
    return TANDREL_SHARE_BUNDLE_ID;
}

} // namespace tandrel::ios
