/*
 * Adds up the shown buttons and their gaps: widths 100, 0 and 80 with spacing 8 need 188, so 188
 * available still fits one row.
 */
#include "ui/kit/DialogLayout.h"

namespace tandrel::ui {

bool dialogButtonsStacked(double available, std::span<const double> widths, double spacing) {
    double row = 0;
    int shown = 0;
    for (const double width : widths) {
        if (width > 0) {
            row += width;
            ++shown;
        }
    }
    if (shown > 1) {
        row += spacing * (shown - 1);
    }
    return row > available;
}

} // namespace tandrel::ui
