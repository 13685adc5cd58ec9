#pragma once

#include "wire/BindingMessage.h"

namespace tandrel::wire {

// Either side withdraws a transfer that was requested or is running.
using TransferCancel = BindingMessage<0x23>;

} // namespace tandrel::wire
