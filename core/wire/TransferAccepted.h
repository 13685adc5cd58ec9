#pragma once

#include "wire/BindingMessage.h"

namespace tandrel::wire {

// The receiver agrees to receive exactly the manifest that the binding names.
using TransferAccepted = BindingMessage<0x21>;

} // namespace tandrel::wire
