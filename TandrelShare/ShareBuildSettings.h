#pragma once

#include <QString>

namespace tandrel::share {

// The share extension's bundle identifier: the "owner" of every draft. The app's draft reader is
// built with the same setting and refuses drafts of any other owner.
QString shareOwner();

// The information key "TandrelAppGroup": the name of the container shared with the app. Empty
// when the build left it unset.
QString bundleAppGroup();

} // namespace tandrel::share
