/*
 * Registers a global test environment whose tear-down deletes the shared application, if a test
 * created one, and empties the slot.
 */
#include "ShareTestSupport.h"

#include <gtest/gtest.h>

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete tandrel::share::testing::applicationSlot();
        tandrel::share::testing::applicationSlot() = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
