/*
 * Builds the failure's text from the error code's name and keeps the code.
 */
#include "transfer/stream/RemoteTransferError.h"

#include <string>

namespace tandrel::transfer {

RemoteTransferError::RemoteTransferError(wire::ErrorCode code)
    : Failure("remote transfer error: " + std::string(wire::errorCodeName(code))), code_(code) {}

} // namespace tandrel::transfer
