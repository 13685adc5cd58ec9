/*
 * Joins the formatted count to a Turkish noun, which stays singular after a number.
 */
#include "ui/kit/ComponentTexts.h"

#include "ui/kit/Formatting.h"

namespace tandrel::ui {

std::string mediaCountLine(std::int32_t count, TandrelIcon icon) {
    return formatCount(count) + (icon == TandrelIcon::Photo ? " fotoğraf" : " video");
}

} // namespace tandrel::ui
