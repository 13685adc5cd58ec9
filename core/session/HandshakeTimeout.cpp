/*
 * Rethrows a handshake failure so that the order of the catch clauses picks its outcome; the
 * wrapping ones pass the original on as the cause.
 */
#include "session/HandshakeTimeout.h"

#include "runtime/CancelledError.h"
#include "runtime/TimeoutError.h"
#include "session/TransportException.h"

namespace tandrel::session {

// The pointer must not be null, as std::rethrow_exception requires one.
void rethrowHandshakeFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const runtime::TimeoutError&) {
        throw TransportException("handshake timed out", failure);
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (const TransportException&) {
        throw;
    } catch (const std::exception&) {
        throw TransportException("handshake failed", failure);
    }
}

} // namespace tandrel::session
