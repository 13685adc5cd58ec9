#pragma once

#include <gtest/gtest.h>

#include <memory>

namespace tandrel::testing {

// Ends a test program's Qt application when the tests end, while Qt's own globals (and the font
// library's) still exist, so that the sanitizers see nothing left behind.
template <typename Application> class ApplicationEnvironment : public ::testing::Environment {
public:
    explicit ApplicationEnvironment(std::unique_ptr<Application>& app) : app_(app) {}
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<Application>& app_;
};

} // namespace tandrel::testing
