#include "transfer/files/IosDescriptor.h"

#include "transfer/files/IosFileFailure.h"

#include <cerrno>
#include <unistd.h>

namespace tandrel::transfer {

IosDescriptor::~IosDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

IosDescriptor& IosDescriptor::operator=(IosDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void IosDescriptor::close() {
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        throw IosFileFailure(errno, "close");
    }
}

} // namespace tandrel::transfer
