#pragma once

#include "transfer/model/TransferContentKind.h"
#include "transfer/model/TransferEntry.h"

#include <optional>

namespace tandrel::ui {

// PHOTO or VIDEO when a received entry can go to the photo gallery, else none. A plain file is
// judged by its media type, or by its name when the type is missing or only says "bytes".
std::optional<transfer::TransferContentKind> galleryMediaKind(const transfer::TransferEntry& entry);

} // namespace tandrel::ui
