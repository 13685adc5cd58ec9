/*
 * Pins down the marker lines written to standard output: how a device name is put into the ready
 * line, and that emit writes a line as it is with a single line feed after it.
 */
#include "desktop/services/Markers.h"

#include <gtest/gtest.h>

namespace tandrel::ios {
namespace {

TEST(MarkersTest, readyLineReplacesOnlyLineBreaksInTheName) {
    struct Row {
        const char* name;
        std::string deviceName;
        std::string line;
    };
    // Each carriage return and each line feed becomes its own blank, so "a\r\nb" gives two blanks
    // and a name cannot split the line. Blanks at the ends and equals signs stay.
    const std::vector<Row> rows{
        {"turkish letters unchanged", "Ayşe'nin iPhone'u ğüıİ", "TANDREL_READY v=1 name=Ayşe'nin iPhone'u ğüıİ"},
        {"crlf becomes two blanks", "a\r\nb", "TANDREL_READY v=1 name=a  b"},
        {"trailing lf becomes a blank", "telefon\n", "TANDREL_READY v=1 name=telefon "},
        {"blanks and equals kept", " x = y ", "TANDREL_READY v=1 name= x = y "},
        {"empty name", "", "TANDREL_READY v=1 name="},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Markers::readyLine(row.deviceName), row.line);
    }
    // The expected lines above spell this number out as v=1, so a new protocol version means
    // changing both.
    EXPECT_EQ(Markers::PROTOCOL_VERSION, 1);
}

TEST(MarkersTest, emitWritesTheLineAndOneLineFeed) {
    struct Row {
        const char* name;
        std::string line;
        std::string written;
    };
    // The percent row shows that the text is not used as a format string. A line feed inside the
    // line is passed through, so callers that need one line must replace breaks beforehand, as
    // readyLine does.
    const std::vector<Row> rows{
        {"bare event", "TANDREL_FIRST_FRAME", "TANDREL_FIRST_FRAME\n"},
        {"fields", "TANDREL_SEND_DONE sent=3 skipped=0 failed=1", "TANDREL_SEND_DONE sent=3 skipped=0 failed=1\n"},
        {"inner lf unchanged", "TANDREL_DISCOVERY_ERROR a\nb", "TANDREL_DISCOVERY_ERROR a\nb\n"},
        {"percent unchanged", "TANDREL_X v=%d%%", "TANDREL_X v=%d%%\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ::testing::internal::CaptureStdout();
        Markers::emit(row.line);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.written);
    }
}

} // namespace
} // namespace tandrel::ios
