#pragma once

#include <exception>

namespace tandrel::share {

// The failure of every step of the share extension that is not the system's own file error
// (those travel on unchanged as std::system_error). Kept apart from the core's failure family:
// the extension links nothing but Qt and the standard library.
class ShareDraftError : public std::exception {
public:
    // A kind's position is its numeric code. TOO_LARGE: the draft's description would exceed what
    // the app reads, so it is never published.
    enum class Kind { CANCELLED, EMPTY, FINISHED, UNSUPPORTED_SOURCE, INVALID_LINK, UNAVAILABLE_STREAM, TOO_LARGE };

    explicit ShareDraftError(Kind kind) noexcept : kind_(kind) {}

    Kind kind() const noexcept { return kind_; }
    int code() const noexcept { return static_cast<int>(kind_); }
    const char* what() const noexcept override;

    friend bool operator==(const ShareDraftError& a, const ShareDraftError& b) noexcept { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

} // namespace tandrel::share
