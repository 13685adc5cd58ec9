#pragma once

// How this process's memory allocator is set up, and when it gives memory back.
namespace tandrel::runtime {

// One allocator arena for every thread, set before the first thread starts. The app's threads
// mostly wait on the network, the disk and the window; each with an arena of its own would keep
// what it freed apart from the others, so a big job's memory would stay resident several times
// over. Small allocations still come from each thread's own cache, without the lock.
void shareOneAllocatorArena() noexcept;

// Hands the pages of memory freed since to the system. The allocator keeps what it freed for
// later, and a transfer's chunk buffers and its jobs' entries would otherwise stay resident long
// after it ended. Costs a walk of the free memory: once per transfer run, not per chunk.
void releaseFreedMemory() noexcept;

// Releases freed memory as it goes: declared first in a run, it goes after everything else the
// run held.
class ReleaseFreedMemory {
public:
    ReleaseFreedMemory() = default;
    ReleaseFreedMemory(const ReleaseFreedMemory&) = delete;
    ReleaseFreedMemory& operator=(const ReleaseFreedMemory&) = delete;
    ~ReleaseFreedMemory() { releaseFreedMemory(); }
};

} // namespace tandrel::runtime
