/*
 * Checks the exception type Failure, which carries a message, an optional cause and a list of
 * suppressed failures, and the helpers that work on a std::exception_ptr. typeNameOf reports a
 * name for whatever the pointer holds, while attachSuppressed changes the held exception itself,
 * so the addition shows when it is rethrown later.
 */
#include "runtime/Failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tandrel::runtime {
namespace {

// A subclass defined outside the runtime, used to show that the reported name comes from the
// dynamic type.
class TrustRevokedForTest : public Failure {
public:
    TrustRevokedForTest() : Failure("device trust was revoked") {}
    std::string_view typeName() const noexcept override { return "TrustRevokedForTest"; }
};

TEST(Failure, KeepsMessageCauseAndSuppressed) {
    const auto cause = std::make_exception_ptr(std::runtime_error("socket closed"));
    Failure failure("connection failed", cause);
    failure.addSuppressed(std::make_exception_ptr(StateError("close failed")));
    // A null entry is dropped, so the list below holds one failure, not two.
    failure.addSuppressed(nullptr);

    EXPECT_STREQ(failure.what(), "connection failed");
    // Comparing exception_ptr values tests identity: the cause is the same exception object, not
    // merely one with an equal message.
    EXPECT_EQ(failure.cause(), cause);
    ASSERT_EQ(failure.suppressed().size(), 1u);

    const Failure copy = failure;
    EXPECT_EQ(copy.suppressed().size(), 1u);
    EXPECT_EQ(copy.message(), "connection failed");
}

TEST(Failure, AttachSuppressedReachesOnlyOurOwnFailures) {
    const auto own = std::make_exception_ptr(StateError("first"));
    const auto later = std::make_exception_ptr(StateError("later"));
    attachSuppressed(own, later);
    // This call and the two after it add nothing: a null addition, a null target and an exception
    // that is not a Failure are each ignored without an error.
    attachSuppressed(own, nullptr);
    attachSuppressed(nullptr, later);
    attachSuppressed(std::make_exception_ptr(std::runtime_error("foreign")), later);
    // An exception_ptr gives no direct access to its object, so it is rethrown and caught by
    // reference to inspect the list.
    try {
        std::rethrow_exception(own);
    } catch (const Failure& failure) {
        ASSERT_EQ(failure.suppressed().size(), 1u);
        EXPECT_EQ(failure.suppressed().front(), later);
    }
}

TEST(Failure, TypeNamesAreStableAndSurviveRethrow) {
    struct Row {
        const char* name;
        std::exception_ptr failure;
        const char* expected;
    };
    // Anything outside the Failure hierarchy shares the name "Exception", and a null pointer has
    // the name "None".
    const Row rows[] = {
        {"argument", std::make_exception_ptr(ArgumentError("bad")), "ArgumentError"},
        {"state", std::make_exception_ptr(StateError("bad")), "StateError"},
        {"derived", std::make_exception_ptr(TrustRevokedForTest()), "TrustRevokedForTest"},
        {"base", std::make_exception_ptr(Failure("bad")), "Failure"},
        {"foreign", std::make_exception_ptr(std::runtime_error("x")), "Exception"},
        {"none", nullptr, "None"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(typeNameOf(row.failure), row.expected);
    }
}

TEST(Failure, ArgumentAndStateErrorsAreCaughtAsFailures) {
    EXPECT_THROW(throw ArgumentError("x"), Failure);
    EXPECT_THROW(throw StateError("x"), Failure);
    try {
        throw TrustRevokedForTest();
    } catch (const Failure& f) {
        EXPECT_EQ(f.typeName(), "TrustRevokedForTest");
        EXPECT_STREQ(f.what(), "device trust was revoked");
    }
}

} // namespace
} // namespace tandrel::runtime
