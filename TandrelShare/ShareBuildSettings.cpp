/*
 * Turns two build-time macros into strings; both must be defined as string literals.
 */
#include "TandrelShare/ShareBuildSettings.h"

namespace tandrel::share {

QString shareOwner() {
    return QStringLiteral(TANDREL_SHARE_OWNER);
}

QString bundleAppGroup() {
    return QStringLiteral(TANDREL_APP_GROUP);
}

} // namespace tandrel::share
