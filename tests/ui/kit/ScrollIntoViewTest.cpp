/*
 * Checks the scroll offset that brings a span into view with the least movement. The view is given
 * as offset, height, content height and, optionally, the start of the content; the result stays
 * within the content's bounds.
 */
#include "ui/kit/ScrollIntoView.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::ui {
namespace {

// A view 400 tall over 1000 of content, with a margin of 10 around the span.
TEST(ScrollIntoViewTest, TheViewMovesAsLittleAsItTakesToShowTheSpan) {
    struct Row {
        const char* name;
        double offset;
        double top;
        double bottom;
        double shown;
    };
    // Going down, the bottom and margin set the offset: 650 + 10 - 400 = 260. Going up, the top
    // does: 300 - 10 = 290. Near the end, 995 + 10 - 400 = 605 is held to 1000 - 400 = 600.
    const std::vector<Row> rows{
        {"a span in sight stays put", 100, 200, 250, 100},
        {"in sight with its margin exactly", 100, 110, 490, 100},
        {"below the fold: its bottom and margin end the view", 0, 600, 650, 260},
        {"cut at the fold", 0, 380, 420, 30},
        {"above the top: its top and margin start the view", 500, 300, 350, 290},
        {"cut at the top", 500, 495, 540, 485},
        {"taller than the view: its top shows", 0, 300, 900, 290},
        {"near the start: not before the content", 300, 5, 40, 0},
        {"near the end: not beyond the content", 0, 950, 995, 600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(offsetShowing({row.offset, 400, 1000}, row.top, row.bottom, 10), row.shown);
    }
}

// A list whose content starts above 0 is bounded by its own start and end, not by 0.
TEST(ScrollIntoViewTest, AMovedStartBoundsTheOffset) {
    // The content runs from -150 to 850, so offsets range from -150 to 450. The first two would
    // otherwise be -155 and 455; the third span is already in sight.
    EXPECT_DOUBLE_EQ(offsetShowing({-100, 400, 1000, -150}, -145, -120, 10), -150);
    EXPECT_DOUBLE_EQ(offsetShowing({0, 400, 1000, -150}, 820, 845, 10), 450);
    EXPECT_DOUBLE_EQ(offsetShowing({0, 400, 1000, -150}, 100, 200, 10), 0);
}

TEST(ScrollIntoViewTest, ContentShorterThanItsViewNeverScrolls) {
    // The end bound, 300 - 400 = -100, lies before the start, so the start wins.
    EXPECT_DOUBLE_EQ(offsetShowing({0, 400, 300}, 250, 290, 10), 0);
    EXPECT_DOUBLE_EQ(offsetShowing({20, 400, 300}, 0, 40, 10), 0);
}

} // namespace
} // namespace tandrel::ui
