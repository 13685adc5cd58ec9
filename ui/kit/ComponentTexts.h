#pragma once

#include "ui/kit/TandrelIcon.h"

#include <cstdint>
#include <string>

namespace tandrel::ui {

// The count line of a media row: "12.345 fotoğraf" for the photo icon, "... video" for any other.
std::string mediaCountLine(std::int32_t count, TandrelIcon icon);

} // namespace tandrel::ui
