/*
 * Builds the exception's text once, at construction, so message and stored reason come from one
 * value.
 */
#include "transfer/stream/TransferResumeRejected.h"

#include <string>

namespace tandrel::transfer {

TransferResumeRejected::TransferResumeRejected(TransferRejection reason)
    : TransportException("resume was rejected: " + std::string(nameOf(reason))), reason_(reason) {}

} // namespace tandrel::transfer
