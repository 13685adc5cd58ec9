/*
 * Splits a stream socket's bytes into lines ended by a newline. send() repeats until the whole
 * line is written; receive() gathers bytes in buffer_ and cuts off one line per call, leaving the
 * rest for the next; receiveStartingWith() calls it until a line fits. The object owns its
 * descriptor and can be moved but not copied.
 */
#pragma once

#include <cerrno>
#include <chrono>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

// Lines of text over one stream socket, for a test and the processes it starts. Every read is
// bounded in time.
namespace tandrel::testing {

class LineChannel {
public:
    LineChannel() = default;
    // Takes over the descriptor: the caller must not close it.
    explicit LineChannel(int fd) : fd_(fd) {}
    ~LineChannel() { close(); }

    LineChannel(LineChannel&& other) noexcept
        : fd_(other.fd_), buffer_(std::move(other.buffer_)), peerClosed_(other.peerClosed_) {
        // Leaves the source without a descriptor, so that its destructor does not close the one
        // now held here.
        other.fd_ = -1;
    }
    LineChannel& operator=(LineChannel&& other) noexcept {
        // Without this check, a move onto itself would close the channel.
        if (this != &other) {
            close();
            fd_ = other.fd_;
            buffer_ = std::move(other.buffer_);
            peerClosed_ = other.peerClosed_;
            other.fd_ = -1;
        }
        return *this;
    }

    // May be called repeatedly. buffer_ is kept, so complete lines already received can still be
    // read.
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // A newline inside `line` would reach the peer as two lines.
    bool send(std::string_view line) {
        std::string text(line);
        text.push_back('\n');
        std::size_t written = 0;
        while (fd_ >= 0 && written < text.size()) {
            // The socket may take only part of the text. MSG_NOSIGNAL turns a closed peer into an
            // error return instead of a SIGPIPE that would kill the process.
            const ssize_t count = ::send(fd_, text.data() + written, text.size() - written, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            written += static_cast<std::size_t>(count);
        }
        return fd_ >= 0;
    }

    // The next line, or none when the peer closed the channel or `timeoutMs` passed first.
    std::optional<std::string> receive(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            // Looks in the buffer before the clock, so a waiting line is returned even with a
            // timeout of 0. From "a\nb\nc" two calls give a and b, while c waits for its newline.
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Also keeps a negative time from poll(), which would take it as no limit.
            if (fd_ < 0 || left.count() <= 0) {
                return std::nullopt;
            }
            pollfd ready{fd_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            // After a signal the loop works out the remaining time anew, so interruptions do not
            // extend the wait.
            if (polled < 0 && errno == EINTR) {
                continue;
            }
            if (polled <= 0) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                // Set on end of stream and on a read error, but not on a timeout, which lets
                // callers tell the two apart.
                peerClosed_ = true;
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Lines up to the first that starts with `prefix`, which is returned; none after `timeoutMs`.
    std::optional<std::string> receiveStartingWith(std::string_view prefix, int timeoutMs) {
        // One deadline covers all the lines: skipped ones use up the same time and are dropped for
        // good.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            auto line = receive(static_cast<int>(left.count()));
            if (!line) {
                return std::nullopt;
            }
            if (line->starts_with(prefix)) {
                return line;
            }
        }
    }

    // Whether a read found the channel closed by the other end.
    bool peerClosed() const { return peerClosed_; }

private:
    int fd_ = -1;
    // Bytes received but not yet returned, possibly with an unfinished line at the end.
    std::string buffer_;
    bool peerClosed_ = false;
};

} // namespace tandrel::testing
