#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::runtime {

// The base of every failure of the system. A failure has a fixed message, a stable type name
// that markers print, an optional cause, and further failures attached as suppressed (a
// clean-up that failed while an earlier failure was already on its way).
class Failure : public std::exception {
public:
    explicit Failure(std::string message, std::exception_ptr cause = nullptr);
    Failure(const Failure& other);
    Failure& operator=(const Failure& other);
    ~Failure() override = default;

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

    // The stable type name of the most derived failure type, e.g. "TrustRevoked".
    virtual std::string_view typeName() const noexcept { return "Failure"; }

    std::exception_ptr cause() const noexcept { return cause_; }

    void addSuppressed(std::exception_ptr failure) const;
    std::vector<std::exception_ptr> suppressed() const;

private:
    std::string message_;
    std::exception_ptr cause_;
    mutable std::mutex suppressedMutex_;
    mutable std::vector<std::exception_ptr> suppressed_;
};

// Bad input to a constructor or function: a value that breaks a record's rules.
class ArgumentError : public Failure {
public:
    using Failure::Failure;
    std::string_view typeName() const noexcept override { return "ArgumentError"; }
};

// A call that the object's current state does not allow.
class StateError : public Failure {
public:
    using Failure::Failure;
    std::string_view typeName() const noexcept override { return "StateError"; }
};

// Attaches `suppressed` to `failure` when that is one of our own failures; a foreign failure, or
// none, goes on as it is.
void attachSuppressed(const std::exception_ptr& failure, const std::exception_ptr& suppressed) noexcept;

// The type name of any exception: a Failure's own, or a generic name for foreign exceptions.
std::string_view typeNameOf(const std::exception& failure) noexcept;
std::string typeNameOf(std::exception_ptr failure);

} // namespace tandrel::runtime
