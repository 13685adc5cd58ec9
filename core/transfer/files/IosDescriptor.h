#pragma once

namespace tandrel::transfer {

// One owned file descriptor of the rooted file layer. Destruction closes quietly, for the paths
// on which a failure is already on its way; `close` reports a failed close as IosFileFailure
// "close" once the descriptor is released.
class IosDescriptor {
public:
    explicit IosDescriptor(int fd = -1) noexcept : fd_(fd) {}
    ~IosDescriptor();
    IosDescriptor(IosDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    IosDescriptor& operator=(IosDescriptor&& other) noexcept;
    IosDescriptor(const IosDescriptor&) = delete;
    IosDescriptor& operator=(const IosDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    // Hands the descriptor to a new owner (a directory stream).
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void close();

private:
    int fd_;
};

} // namespace tandrel::transfer
