#pragma once

#include <filesystem>

// Makes the next sync of one file fail with EIO, as a disk that lost a write reports it: once, to
// the first sync that looks, after which the kernel reports success for the same lost bytes. Every
// other sync of this test binary goes to the kernel unchanged.
namespace tandrel::transfer::test {

class FailingSync {
public:
    explicit FailingSync(const std::filesystem::path& file);
    ~FailingSync();
    FailingSync(const FailingSync&) = delete;
    FailingSync& operator=(const FailingSync&) = delete;

    // Whether a sync of the file has failed since.
    bool failed() const;
};

} // namespace tandrel::transfer::test
