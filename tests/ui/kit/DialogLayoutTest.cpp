/*
 * Checks when dialog buttons go from a row to a stack, given the available width, the button
 * widths and the gap between them.
 */
#include "ui/kit/DialogLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::ui {
namespace {

TEST(DialogLayoutTest, ButtonsStackOnlyWhenTheShownOnesDoNotFitSideBySide) {
    struct Row {
        const char* name;
        double available;
        std::vector<double> widths;
        bool stacked;
    };
    // With a gap of 8, two buttons need 100 + 8 + 100 = 208 and three need 316; an exact fit stays
    // in a row. A width of 0 marks a hidden button.
    const std::vector<Row> rows{
        {"two that fit exactly with their gap", 208, {100, 100}, false},
        {"two one point too wide", 207, {100, 100}, true},
        {"a hidden button takes no room and no gap", 100, {0, 100, 0}, false},
        {"three with two gaps", 316, {100, 100, 100}, false},
        {"three one point too wide", 315, {100, 100, 100}, true},
        {"one wider than the dialog has nowhere to go", 50, {80}, true},
        {"none", 0, {0, 0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(dialogButtonsStacked(row.available, row.widths, 8), row.stacked);
    }
}

} // namespace
} // namespace tandrel::ui
