#include "session/FailureChain.h"

namespace tandrel::session {

void addSuppressedTo(std::exception_ptr failure, std::exception_ptr suppressed) {
    if (!failure || !suppressed) {
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const runtime::Failure& own) {
        own.addSuppressed(suppressed);
    } catch (const std::exception&) {
        // Only our own failures carry suppressed ones.
    }
}

} // namespace tandrel::session
