#pragma once

#include "NetnsAvahi.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace tandrel::testing {

// A test over a fresh NetnsAvahi pair; skipped, with the reason, where the pair cannot be made.
// A failed test prints what the daemons wrote.
class NetnsAvahiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = NetnsAvahi::unavailable()) {
            GTEST_SKIP() << *reason;
        }
        try {
            pair_ = std::make_unique<NetnsAvahi>();
        } catch (const NetnsUnavailable& failure) {
            GTEST_SKIP() << "cannot set up network namespaces: " << failure.what();
        }
    }

    void TearDown() override {
        if (HasFailure() && pair_ != nullptr) {
            std::cerr << pair_->daemonLogs();
        }
    }

    std::unique_ptr<NetnsAvahi> pair_;
};

} // namespace tandrel::testing
