#include "runtime/ProcessMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace tandrel::runtime {
namespace {

[[maybe_unused]] long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Memory freed in the middle of the heap, below a block still in use, stays resident until it is
// released: what a transfer's buffers and entries leave behind when the transfer ends.
TEST(ProcessMemoryTest, FreedMemoryBelowALiveBlockGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine of its own";
#else
    constexpr std::size_t kBlocks = 1'024;
    constexpr std::size_t kBlock = 32 * 1024; // below the size the allocator maps apart
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(std::malloc(kBlock));
        std::memset(blocks.back(), 1, kBlock);
    }
    void* live = std::malloc(64);
    for (void* block : blocks) {
        std::free(block);
    }
    const long held = residentBytes();
    releaseFreedMemory();
    EXPECT_GT(held - residentBytes(), static_cast<long>(kBlocks * kBlock / 2));
    std::free(live);
#endif
}

} // namespace
} // namespace tandrel::runtime
