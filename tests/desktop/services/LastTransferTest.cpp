/*
 * Checks how the record of the last transfer is parsed from texts, kept in user defaults and
 * imported into the history store. The first test feeds texts straight to the parser. The others
 * write and read through settings objects over one file in a temporary home, or import into a
 * database in a temporary directory. Reads and imports report trouble as marker lines on standard
 * output, so the tests capture that output around each call and compare it with the result.
 */
#include "desktop/services/LastTransfer.h"
#include "core/store/StoreTestSupport.h"
#include "store/Store.h"
#include "support/TemporaryHome.h"

#include "support/LineCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace tandrel::ios::testing {
namespace {

// Returns the lines the action printed. GoogleTest allows one capture of standard output at a
// time, so an action must not start its own, nor may calls be nested.
std::vector<std::string> markersOf(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    return splitLines(::testing::internal::GetCapturedStdout());
}

TEST(LastTransferTest, StoredTextsAreValidatedAsAWhole) {
    // The text 9223372036854775807, the largest value accepted. The last row uses a number one
    // greater and must be rejected.
    const std::string maxLong = std::to_string(std::numeric_limits<std::int64_t>::max());
    struct Row {
        std::string name;
        std::vector<std::string> texts;
        std::optional<ui::TransferRecord> record;
    };
    // The texts stand in the order name, sent, skipped, failed, bytes, finish time. Each rejected
    // row departs from a valid list in one way only, so a failure points at a single check.
    const Row rows[] = {
        {"a plain record",
         {"Mac", "3", "1", "0", "1048576", "1700000000000"},
         ui::TransferRecord{"Mac", transfer::TransferStats(3, 1, 0, 1'048'576), 1'700'000'000'000}},
        {"a plus sign and the largest byte count",
         {"", "+3", "0", "0", maxLong, "0"},
         ui::TransferRecord{"", transfer::TransferStats(3, 0, 0, std::numeric_limits<std::int64_t>::max()), 0}},
        {"five texts", {"Mac", "3", "1", "0", "1"}, std::nullopt},
        {"seven texts", {"Mac", "3", "1", "0", "1", "2", "3"}, std::nullopt},
        {"negative sent", {"Mac", "-1", "1", "0", "1", "2"}, std::nullopt},
        {"negative skipped", {"Mac", "1", "-1", "0", "1", "2"}, std::nullopt},
        {"negative failed", {"Mac", "1", "1", "-1", "1", "2"}, std::nullopt},
        {"negative bytes", {"Mac", "1", "1", "0", "-1", "2"}, std::nullopt},
        {"negative finish time", {"Mac", "1", "1", "0", "1", "-2"}, std::nullopt},
        {"an empty number", {"Mac", "", "1", "0", "1", "2"}, std::nullopt},
        {"a letter", {"Mac", "1a", "1", "0", "1", "2"}, std::nullopt},
        {"two signs", {"Mac", "+-1", "1", "0", "1", "2"}, std::nullopt},
        {"a lone sign", {"Mac", "+", "1", "0", "1", "2"}, std::nullopt},
        {"a blank around a number", {"Mac", " 1", "1", "0", "1", "2"}, std::nullopt},
        {"sent one past the 32-bit range", {"Mac", "2147483648", "1", "0", "1", "2"}, std::nullopt},
        {"bytes past the 64-bit range", {"Mac", "1", "1", "0", "9223372036854775808", "2"}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseLastTransfer(row.texts), row.record);
    }
}

// Each test keeps the user defaults in a file of its own home. Not the standard ones: QSettings
// finds the user's configuration folder once per process and keeps what it read of each file, so
// a second test in one process (a repeat) would read the first test's values.
class LastTransferSettingsTest : public ::testing::Test {
protected:
    // Each call opens the file anew. The temporary object is destroyed at the end of the statement
    // that uses it, and a QSettings object writes its pending changes when destroyed, so the next
    // call finds them in the file.
    std::unique_ptr<QSettings> userDefaults() const {
        return std::make_unique<QSettings>(
            QString::fromStdString((home.root() / "config/Tandrel/Tandrel.ini").string()), QSettings::IniFormat);
    }

    tandrel::testing::TemporaryHome home;
};

TEST_F(LastTransferSettingsTest, ASavedRecordReadsBackEqualWhateverItsName) {
    // The names cover what an INI file could mangle: an empty text, blanks at the ends, line
    // breaks, letters outside ASCII, quotes with a comma, and the format's own special characters.
    for (const std::string name : {"", "  boşluklu ad  ", "iki\nsatır\r", "Çağrı'nın Mac'i, \"ofis\"", "=;#[x]"}) {
        SCOPED_TRACE(name);
        const ui::TransferRecord record{name, transfer::TransferStats(7, 2, 1, 123'456'789), 1'700'000'000'123};
        writeLastTransfer(*userDefaults(), record);
        std::optional<ui::TransferRecord> read;
        // The read runs inside the capture, so the test also shows that a good record prints no
        // marker.
        EXPECT_TRUE(markersOf([&] { read = readLastTransfer(*userDefaults()); }).empty());
        EXPECT_EQ(read, record);
    }
}

TEST_F(LastTransferSettingsTest, NothingStoredIsQuietAndAnInvalidListIsReportedAndKept) {
    // Nothing has been written yet: there is no record, and that is not an error worth a marker.
    EXPECT_TRUE(markersOf([&] { EXPECT_FALSE(readLastTransfer(*userDefaults())); }).empty());

    const QString key = QString::fromUtf8(kLastTransferKey.data());
    // The count of six is right but the skipped count is no number, so the list as a whole is
    // refused.
    userDefaults()->setValue(key, QStringList{"Mac", "3", "x", "0", "1", "2"});
    EXPECT_EQ(markersOf([&] { EXPECT_FALSE(readLastTransfer(*userDefaults())); }),
              std::vector<std::string>{"TANDREL_ERROR stage=history detail=invalid_record"});
    // All six texts are still there, so reading does not erase or repair what it could not parse.
    EXPECT_EQ(userDefaults()->value(key).toStringList().size(), 6);

    // A value that is no list at all: none, quietly.
    userDefaults()->setValue(key, 42);
    EXPECT_TRUE(markersOf([&] { EXPECT_FALSE(readLastTransfer(*userDefaults())); }).empty());
}

TEST_F(LastTransferSettingsTest, ImportingOneRecordManyTimesKeepsOneHistoryRow) {
    store::testing::TempDir directory;
    auto store = store::openStore(directory.path());
    // The empty name matters: the row below must carry the placeholder name instead.
    const ui::TransferRecord record{"", transfer::TransferStats(3, 1, 0, 100), 42};
    for (int i = 0; i < 3; ++i) {
        importLegacyHistory(*store, record);
    }
    const auto rows =
        store::testing::sqliteShell(directory.path() / "tandrel.db", "SELECT peer_name FROM transfer_legacy;");
    // The shell prints one line per row, so this comparison proves both the name and that three
    // imports left a single row.
    EXPECT_EQ(rows, "İsimsiz cihaz\n");

    // A closed store cannot import: the marker, and the caller goes on.
    store->close();
    // The import must not throw here. The detail after the prefix is left open, since only the
    // stage is fixed by this test.
    const auto lines = markersOf([&] { importLegacyHistory(*store, record); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("TANDREL_ERROR stage=history_migration detail=")) << lines[0];
}

} // namespace
} // namespace tandrel::ios::testing
