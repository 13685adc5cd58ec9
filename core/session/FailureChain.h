#pragma once

#include "runtime/Failure.h"
#include "session/TransportException.h"

#include <exception>

// Helpers for failures on their way: clean-ups that fail too, and looking down a cause chain.
namespace tandrel::session {

// Closes `closeable` on a path that is already failing with `failure`: a TransportException of
// the close is attached to it, never thrown over it.
template <class Closeable> void closeDuringFailure(Closeable& closeable, std::exception_ptr failure) {
    try {
        closeable.close();
    } catch (const TransportException&) {
        runtime::attachSuppressed(failure, std::current_exception());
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
