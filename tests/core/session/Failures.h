/*
 * Turns a thrown exception into a value: failureOf captures it, and messageOf reads its text for
 * comparison.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tandrel::session::testing {

// What a call threw, or null.
template <class Call> std::exception_ptr failureOf(Call&& call) {
    try {
        call();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

inline std::string messageOf(std::exception_ptr failure) {
    // Has to come first, because rethrowing a null exception_ptr is undefined behaviour.
    if (!failure) {
        return "no failure";
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace tandrel::session::testing
