#pragma once

// How this process's memory allocator is set up, and when it gives memory back.
namespace tandrel::ios {

// One allocator arena for every thread, set before the first thread starts. The app's threads
// mostly wait on the network, the disk and the window; each with an arena of its own would keep
// what it freed apart from the others, so a big job's memory would stay resident several times
// over. Small allocations still come from each thread's own cache, without the lock.
void shareOneAllocatorArena() noexcept;

// Hands the pages of memory freed since to the system: a big job, once it ends, leaves the app
// at the size it had before.
void releaseFreedMemory() noexcept;

} // namespace tandrel::ios
