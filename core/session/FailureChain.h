#pragma once

#include "runtime/Failure.h"
#include "session/TransportException.h"

#include <exception>

// Helpers for failures on their way: clean-ups that fail too, and looking down a cause chain.
namespace tandrel::session {

// Attaches `suppressed` to `failure` when `failure` is one of our own failures; a foreign
// failure goes on as it is.
void addSuppressedTo(std::exception_ptr failure, std::exception_ptr suppressed);

// Closes `closeable` on a path that is already failing with `failure`: a TransportException of
// the close is attached to it, never thrown over it.
template <class Closeable> void closeDuringFailure(Closeable& closeable, std::exception_ptr failure) {
    try {
        closeable.close();
    } catch (const TransportException&) {
        addSuppressedTo(failure, std::current_exception());
    }
}

// Whether `failure` or any failure in its chain of causes is a `Cause`.
template <class Cause> bool hasCause(std::exception_ptr failure) {
    for (int depth = 0; failure && depth < 64; ++depth) {
        try {
            std::rethrow_exception(failure);
        } catch (const Cause&) {
            return true;
        } catch (const runtime::Failure& own) {
            failure = own.cause();
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

} // namespace tandrel::session
