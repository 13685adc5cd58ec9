/*
 * Checks how stored rows become text and typed values, and that the private key stays out of both
 * printed rows and error messages. The text tests build rows in memory and compare their printed
 * form. The mapping tests use a real database, one to have a write refused and one to let a read
 * meet a NULL that the row type cannot hold.
 */
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tandrel::store::testing {
namespace {

TEST(RowText, ListsFieldsInColumnOrderWithSignedBytesAndNull) {
    // Bytes print as signed values: 0xff becomes -1 and 0x80 becomes -128, while 0x20 stays 32.
    const Transfer_job job{7,      "t-1",        {1, 0xff},    "Laptop", "SEND",       {0x20, 0x80}, "ab", "PAUSED",
                           "USER", std::nullopt, std::nullopt, 3,        std::nullopt, "Tandrel-01", 10,   20};
    EXPECT_EQ(toString(job),
              "Transfer_job(id=7, transfer_id=t-1, remote_key=[1, -1], remote_name=Laptop, direction=SEND, "
              "manifest=[32, -128], manifest_digest=ab, state=PAUSED, pause_reason=USER, rejection=null, failure=null, "
              "approval_epoch=3, destination_root=null, directory=Tandrel-01, created_at=10, updated_at=20)");
    EXPECT_EQ(toString(Transfer_chunk{1, "e", 2, 3, {}}),
              "Transfer_chunk(job_id=1, entry_id=e, idx=2, size=3, digest=[])");
    EXPECT_EQ(toString(Transfer_draft_source{"t", "e", "tok", std::nullopt}),
              "Transfer_draft_source(transfer_id=t, entry_id=e, source_token=tok, source_version=null)");
    EXPECT_EQ(toString(Peer{1, {2}, "P", std::nullopt, 80, 5, 1, 1}),
              "Peer(id=1, static_public=[2], name=P, last_host=null, last_port=80, paired_at=5, trusted=1, "
              "trust_epoch=1)");
}

TEST(RowText, IdentityNeverShowsItsPrivateKey) {
    // A leaked key byte would print as 90, and no other field here yields those digits: the public
    // bytes are 1, the id is 1 and the time is 9.
    const Local_identity identity{1, std::vector<std::uint8_t>(32, 0x5a), std::vector<std::uint8_t>(32, 1), 9};
    std::ostringstream streamed;
    streamed << identity;
    for (const std::string& text : {toString(identity), streamed.str()}) {
        EXPECT_EQ(text.find("static_private"), std::string::npos) << text;
        EXPECT_EQ(text.find("90"), std::string::npos) << text; // 0x5a
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("Local_identity(id=1, static_public=[1, ", 0), 0u) << text;
    }
}

class RowMappingTest : public StoreTest {};

TEST_F(RowMappingTest, ConstraintFailureOnThePrivateKeyDoesNotNameIt) {
    try {
        driver_->execute(std::nullopt,
                         "INSERT INTO local_identity(id, static_private, static_public, created_at) VALUES (1, NULL, "
                         "x'00', 1)",
                         {});
        FAIL() << "a NULL private key was stored";
    } catch (const DatabaseException& e) {
        // SQLite's own message would name the table and column, so the kind of failure is carried
        // by the code instead.
        EXPECT_EQ(e.code(), DatabaseException::kConstraintNotNull);
        EXPECT_STREQ(e.what(), "constraint failed");
    }
}

TEST_F(RowMappingTest, NullInAColumnThatMayNotBeAbsentFailsTheRead) {
    // A file whose peer table lets a name be NULL, at the current version so nothing repairs it.
    std::string script = readFile(fixturePath("schema-v4.sql"));
    // 29 is the length of the text being replaced. If the fixture no longer contains it, find
    // returns npos and replace throws, so the test cannot go on with an unchanged schema.
    script.replace(script.find("name TEXT NOT NULL, last_host"), 29, "name TEXT, last_host");
    shell(script + "INSERT INTO peer(static_public, paired_at) VALUES (x'01', 1);\nPRAGMA user_version = 4;");
    try {
        q().allPeers().executeAsList();
        FAIL() << "a NULL name was read";
    } catch (const NullValueError& e) {
        EXPECT_STREQ(e.what(), "");
    }
    // The mapping-function form reads the same typed columns.
    EXPECT_THROW(q().allPeers([](auto&&...) { return 0; }).executeAsList(), NullValueError);
}

} // namespace
} // namespace tandrel::store::testing
