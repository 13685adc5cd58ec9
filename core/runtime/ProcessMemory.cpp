/*
 * Passes both requests to glibc's malloc; zero padding trims the most.
 */
#include "runtime/ProcessMemory.h"

#include <malloc.h>

namespace tandrel::runtime {

void shareOneAllocatorArena() noexcept {
    mallopt(M_ARENA_MAX, 1);
}

void releaseFreedMemory() noexcept {
    malloc_trim(0);
}

} // namespace tandrel::runtime
