/*
 * Keeps a failure's message, cause and mutex-guarded list of secondary failures, and finds the
 * type behind an exception by casting or rethrowing it.
 */
#include "runtime/Failure.h"

#include <new>
#include <stdexcept>
#include <system_error>

namespace tandrel::runtime {

Failure::Failure(std::string message, std::exception_ptr cause) : message_(std::move(message)), cause_(cause) {}

// A mutex cannot be copied, so the copy starts with its own; only the source's list needs locking
// here.
Failure::Failure(const Failure& other) : std::exception(other), message_(other.message_), cause_(other.cause_) {
    std::lock_guard lock(other.suppressedMutex_);
    suppressed_ = other.suppressed_;
}

Failure& Failure::operator=(const Failure& other) {
    if (this != &other) {
        message_ = other.message_;
        cause_ = other.cause_;
        // Locks both mutexes without deadlock when two threads assign a = b and b = a; the
        // self-check above keeps one mutex from being locked twice.
        std::scoped_lock lock(suppressedMutex_, other.suppressedMutex_);
        suppressed_ = other.suppressed_;
    }
    return *this;
}

void Failure::addSuppressed(std::exception_ptr failure) const {
    if (!failure) {
        return;
    }
    std::lock_guard lock(suppressedMutex_);
    suppressed_.push_back(failure);
}

std::vector<std::exception_ptr> Failure::suppressed() const {
    std::lock_guard lock(suppressedMutex_);
    return suppressed_;
}

void attachSuppressed(const std::exception_ptr& failure, const std::exception_ptr& suppressed) noexcept {
    if (!failure || !suppressed) {
        return;
    }
    try {
        // An exception_ptr shows its type only when rethrown; catching by reference avoids adding
        // to a local copy.
        std::rethrow_exception(failure);
    } catch (const Failure& own) {
        try {
            own.addSuppressed(suppressed);
        } catch (const std::bad_alloc&) {
            // Out of memory while recording a secondary failure: the primary one still goes on.
        }
    } catch (...) {
        // Only our own failures carry suppressed ones.
    }
}

std::string_view typeNameOf(const std::exception& failure) noexcept {
    if (const auto* own = dynamic_cast<const Failure*>(&failure)) {
        return own->typeName();
    }
    // Foreign types match through their bases: std::ios_base::failure gives "SystemError", while
    // std::out_of_range matches none and gives "Exception".
    if (dynamic_cast<const std::bad_alloc*>(&failure)) {
        return "OutOfMemory";
    }
    if (dynamic_cast<const std::system_error*>(&failure)) {
        return "SystemError";
    }
    if (dynamic_cast<const std::invalid_argument*>(&failure)) {
        return "ArgumentError";
    }
    return "Exception";
}

std::string typeNameOf(std::exception_ptr failure) {
    if (!failure) {
        return "None";
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return std::string(typeNameOf(e));
    } catch (...) {
        // Reached by thrown values outside std::exception, such as an int.
        return "Unknown";
    }
}

} // namespace tandrel::runtime
