#pragma once

#include "runtime/Failure.h"
#include "transfer/model/TransferJobEvent.h"

#include <exception>

namespace tandrel::transfer {

// A job's first run found nothing answering where it looked for the device: no connection was
// ever made, so there is nothing to resume and the job fails as UNREACHABLE. The cause is the
// connection failure.
class DeviceNotReached : public runtime::Failure {
public:
    explicit DeviceNotReached(std::exception_ptr cause) : runtime::Failure("device not reached", cause) {}
    std::string_view typeName() const noexcept override { return "DeviceNotReached"; }
};

// The device refused this job's first connection because it is not receiving: no code was shown
// and nothing was paired.
class FirstConnectionDeclined : public runtime::Failure {
public:
    explicit FirstConnectionDeclined(std::exception_ptr cause) : runtime::Failure("first connection declined", cause) {}
    std::string_view typeName() const noexcept override { return "FirstConnectionDeclined"; }
};

// Whether a failure of a connection attempt means that nothing answered at all (ConnectFailed),
// rather than a device that answered and then went away or refused.
bool nothingAnswered(const std::exception_ptr& failure);

// The one job event that a failure ending a job's run stands for, by a fixed order of failure
// types: the peer's cancel; unreadable content; a refused identity; a failed code comparison; a
// device too old; a first run that reached no device; a first connection declined; a request no
// message can carry; the run's own cancellation; any other connection failure; a storage
// failure; anything else.
TransferJobEvent failureEvent(const std::exception_ptr& failure);

// Whether a failure that ended a resume request proves the peer's identity wrong (the job then
// fails) rather than the peer unreachable or unwilling (the job then waits, paused).
bool identityFailure(const std::exception_ptr& failure);

} // namespace tandrel::transfer
