#pragma once

#include "wire/BindingMessage.h"

namespace tandrel::wire {

// The receiving device asks the sender to resume the paused transfer that the binding names; the
// first message of its session.
using TransferResumeRequest = BindingMessage<0x27>;

} // namespace tandrel::wire
