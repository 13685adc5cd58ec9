#pragma once

#include "runtime/Failure.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tandrel::testing {

// Runs call and expects it to throw a Failure of exactly the type name and message given.
template <typename Call> void expectRefusal(Call&& call, std::string_view typeName, std::string_view message) {
    try {
        call();
        ADD_FAILURE() << "accepted; expected " << typeName << ": " << message;
    } catch (const runtime::Failure& e) {
        EXPECT_EQ(e.typeName(), typeName) << e.what();
        EXPECT_EQ(std::string_view(e.what()), message);
    }
}

// Runs call and expects it to return expected, reporting a Failure by type name and message.
template <typename Call, typename Value> void expectResult(Call&& call, const Value& expected) {
    try {
        EXPECT_EQ(call(), expected);
    } catch (const runtime::Failure& e) {
        ADD_FAILURE() << "refused with " << e.typeName() << ": " << e.what();
    }
}

} // namespace tandrel::testing
