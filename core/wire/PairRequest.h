#pragma once

#include "wire/PairMessage.h"

namespace tandrel::wire {

// The initiator's identity, sent first in a pairing by link.
using PairRequest = PairMessage<0x03>;

} // namespace tandrel::wire
