/*
 * Checks the Turkish formatting of sizes, counts and finish times, with a decimal comma and dots
 * between thousands. The tables concentrate on rounding borders, negative values and the limits of
 * the integer types. Times depend on the process's TZ variable, so those tests share a fixture
 * that saves and restores it.
 */
#include "ui/kit/Formatting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace tandrel::ui {
namespace {

TEST(FormattingTest, Bytes) {
    struct Row {
        std::int64_t bytes;
        const char* text;
    };
    // Units step by 1000 and the single decimal rounds half up: 1250 is 1.25 KB and becomes 1,3.
    // The unit is chosen before rounding, so 999'950 reads 1000,0 KB and not 1,0 MB. Negative
    // values stay in plain bytes.
    const std::vector<Row> rows = {
        {0, "0 B"},
        {999, "999 B"},
        {-1, "-1 B"},
        {-1000, "-1000 B"},
        {1000, "1,0 KB"},
        {1049, "1,0 KB"},
        {1050, "1,1 KB"},
        {1250, "1,3 KB"},
        {1950, "2,0 KB"},
        {9999, "10,0 KB"},
        {99'950, "100,0 KB"},
        {999'949, "999,9 KB"},
        {999'950, "1000,0 KB"},
        {1'000'000, "1,0 MB"},
        {1'234'567, "1,2 MB"},
        {123'456'789, "123,5 MB"},
        {2'147'483'647, "2,1 GB"},
        {1'000'000'000'000'000'000, "1,0 EB"},
        {std::numeric_limits<std::int64_t>::max(), "9,2 EB"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(formatBytes(row.bytes), row.text);
    }
}

TEST(FormattingTest, Count) {
    struct Row {
        std::int32_t count;
        const char* text;
    };
    // The sign is no digit for grouping, so -123 gets no dot. The smallest value has no positive
    // counterpart in 32 bits, so simply negating it would overflow.
    const std::vector<Row> rows = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1.000"},
        {1204, "1.204"},
        {12'345, "12.345"},
        {std::numeric_limits<std::int32_t>::max(), "2.147.483.647"},
        {-123, "-123"},
        {-1234, "-1.234"},
        {std::numeric_limits<std::int32_t>::min(), "-2.147.483.648"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(formatCount(row.count), row.text);
    }
}

// Sets the process time zone for one test and puts the old one back.
class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied, because a later setenv() may invalidate the pointer. An empty optional means
        // that TZ was not set, which is not the same as set to nothing.
        if (const char* zone = std::getenv("TZ")) {
            saved_ = zone;
        }
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // Makes the C library take up the restored zone now.
        tzset();
    }
    // Leaves out tzset(), so the formatter itself has to notice a zone changed while the process
    // runs.
    static void use(const char* zone) { setenv("TZ", zone, 1); }

private:
    std::optional<std::string> saved_;
};

TEST_F(TimeZoneTest, FinishedAtUsesTheDevicesCurrentZone) {
    struct Row {
        const char* zone;
        std::int64_t millis;
        const char* text;
    };
    // POSIX zone offsets count westward, so -3 means three hours ahead of UTC and 22:13 becomes
    // 01:13 the next day. Seconds are cut off downwards: 59'999 ms is still 00:00, and -1 ms
    // belongs to 23:59 of the day before.
    const std::vector<Row> rows = {
        {"UTC0", 0, "01.01.1970 00:00"},
        {"UTC0", 1'700'000'000'000, "14.11.2023 22:13"},
        {"<+03>-3", 0, "01.01.1970 03:00"},
        {"<+03>-3", 1'700'000'000'000, "15.11.2023 01:13"},
        {"UTC0", 59'999, "01.01.1970 00:00"},
        {"UTC0", -1, "31.12.1969 23:59"},
        {"UTC0", 951'782'400'000, "29.02.2000 00:00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.millis));
        use(row.zone);
        EXPECT_EQ(formatFinishedAt(row.millis), row.text);
    }
}

TEST_F(TimeZoneTest, FinishedAtTakesEveryInstant) {
    // These instants lie about 292 million years from 1970, so the test asks only for some text
    // and not for a particular one.
    use("UTC0");
    EXPECT_FALSE(formatFinishedAt(std::numeric_limits<std::int64_t>::max()).empty());
    EXPECT_FALSE(formatFinishedAt(std::numeric_limits<std::int64_t>::min()).empty());
}

} // namespace
} // namespace tandrel::ui
