#pragma once

#include "wire/PairMessage.h"

namespace tandrel::wire {

// The responder's identity, the answer to PairRequest.
using PairAccept = PairMessage<0x04>;

} // namespace tandrel::wire
