#pragma once

#include "transfer/model/TransferJobEvent.h"

#include <exception>

namespace tandrel::transfer {

// The one job event that a failure ending a job's run stands for, by a fixed order of failure
// types: the peer's cancel; unreadable content; a refused identity; a failed code comparison; a
// device too old; the run's own cancellation; any other connection failure; a storage failure;
// anything else.
TransferJobEvent failureEvent(const std::exception_ptr& failure);

// Whether a failure that ended a resume request proves the peer's identity wrong (the job then
// fails) rather than the peer unreachable or unwilling (the job then waits, paused).
bool identityFailure(const std::exception_ptr& failure);

} // namespace tandrel::transfer
