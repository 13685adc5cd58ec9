#pragma once

#include "runtime/Failure.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace tandrel::ios::testing {

// The failure that `action` raises: its type name and message, or "none".
template <class Action> std::string failureOf(Action&& action) {
    try {
        action();
    } catch (const runtime::Failure& failure) {
        return std::string(failure.typeName()) + ": " + failure.message();
    }
    return "none";
}

} // namespace tandrel::ios::testing
