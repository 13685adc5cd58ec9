#include "FailingSync.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace tandrel::transfer::test {
namespace {

std::mutex armedMutex;
std::string armed;              // guarded by armedMutex; the file whose next sync fails, or empty
std::atomic<bool> failedOnce{false};

std::string pathOf(int fd) {
    char link[64];
    const int length = std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (length <= 0) {
        return {};
    }
    char target[4096];
    const auto got = ::readlink(link, target, sizeof target);
    return got > 0 ? std::string(target, static_cast<std::size_t>(got)) : std::string();
}

bool takeFailure(int fd) {
    std::lock_guard lock(armedMutex);
    if (armed.empty() || pathOf(fd) != armed) {
        return false;
    }
    armed.clear();
    failedOnce = true;
    return true;
}

} // namespace

FailingSync::FailingSync(const std::filesystem::path& file) {
    std::lock_guard lock(armedMutex);
    armed = std::filesystem::canonical(file).string();
    failedOnce = false;
}

FailingSync::~FailingSync() {
    std::lock_guard lock(armedMutex);
    armed.clear();
}

bool FailingSync::failed() const {
    return failedOnce.load();
}

} // namespace tandrel::transfer::test

// Takes the place of the C library's fsync for the whole binary, the code under test included.
extern "C" int fsync(int fd) {
    if (tandrel::transfer::test::takeFailure(fd)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
