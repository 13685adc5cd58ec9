#pragma once

#include <span>

namespace tandrel::ui {

// Whether a dialog's buttons stand one under the other: when the shown ones (width above 0), side
// by side with `spacing` between them, are wider than the `available` width.
bool dialogButtonsStacked(double available, std::span<const double> widths, double spacing);

} // namespace tandrel::ui
