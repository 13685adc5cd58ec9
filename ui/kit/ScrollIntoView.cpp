/*
 * Picks the nearest scroll offset that reveals a padded span, then limits it to the scrollable
 * range.
 */
#include "ui/kit/ScrollIntoView.h"

#include <algorithm>

namespace tandrel::ui {

double offsetShowing(const ScrolledView& view, double top, double bottom, double margin) {
    const double from = top - margin;
    const double to = bottom + margin;
    double offset = view.offset;
    if (from < view.offset || to - from > view.height) {
        offset = from;
    } else if (to > view.offset + view.height) {
        offset = to - view.height;
    }
    // The inner max keeps the upper bound from dropping below origin when the content is shorter
    // than the view.
    return std::clamp(offset, view.origin, view.origin + std::max(0.0, view.contentHeight - view.height));
}

} // namespace tandrel::ui
