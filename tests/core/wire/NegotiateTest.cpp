/*
 * Checks that negotiate picks the largest number found in both lists, compared as signed values,
 * and gives nullopt when they share none.
 */
#include "wire/Negotiate.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::wire {
namespace {

TEST(Negotiate, ChoosesTheLargestCommonVersion) {
    struct Row {
        const char* name;
        std::vector<std::int32_t> ours;
        std::vector<std::int32_t> peers;
        std::optional<std::int32_t> chosen;
    };
    const std::vector<Row> rows = {
        {"peer offers more", {2}, {1, 2}, 2},
        {"order does not matter", {1, 2}, {2, 1}, 2},
        {"nothing in common", {2}, {1}, std::nullopt},
        {"ours empty", {}, {1}, std::nullopt},
        {"peer's empty", {1}, {}, std::nullopt},
        {"duplicates", {3, 3, 1}, {1, 3}, 3},
        {"negative versions compare signed", {-5, -2}, {-2, -5}, -2},
        {"zero is a version", {0}, {0}, 0},
        {"extremes", {-2'147'483'648, 2'147'483'647}, {2'147'483'647, -2'147'483'648}, 2'147'483'647},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(negotiate(row.ours, row.peers), row.chosen);
        // The choice has to be symmetric: two sides that each pass their own list first must still
        // arrive at the same version without another exchange.
        EXPECT_EQ(negotiate(row.peers, row.ours), row.chosen) << "swapped";
    }
}

} // namespace
} // namespace tandrel::wire
