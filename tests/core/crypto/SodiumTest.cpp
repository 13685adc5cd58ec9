/*
 * Races eight threads for libsodium's first use through randomBytes, then checks that the library
 * is initialised, that the draws differ and that a later initialize does no harm.
 */
#include "crypto/Sodium.h"

#include "crypto/SodiumPlatform.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace tandrel::crypto {
namespace {

TEST(Sodium, InitialisesOnceFromManyThreadsAndDrawsRandomBytes) {
    std::vector<std::vector<std::uint8_t>> drawn(8);
    {
        // Leaving this scope joins the threads, so the draws are complete before they are read.
        // Each thread writes to its own vector and needs no lock.
        std::vector<std::jthread> threads;
        for (auto& bytes : drawn) {
            threads.emplace_back([&bytes] { bytes = Sodium::randomBytes(16); });
        }
    }
    EXPECT_TRUE(SodiumPlatform::initialized());
    std::set<std::vector<std::uint8_t>> distinct(drawn.begin(), drawn.end());
    EXPECT_EQ(distinct.size(), drawn.size());
    for (const auto& bytes : drawn) {
        EXPECT_EQ(bytes.size(), 16u);
    }
    EXPECT_TRUE(Sodium::randomBytes(0).empty());
    SodiumPlatform::initialize(); // already initialised: nothing happens
}

} // namespace
} // namespace tandrel::crypto
