#pragma once

#include "transfer/model/TransferManifest.h"

namespace tandrel::transfer {

// A new manifest built from the given one's transfer id, root ids and entries, with every check
// run again: a holder's own copy, sharing nothing with the manifest it was given.
TransferManifest snapshot(const TransferManifest& manifest);

} // namespace tandrel::transfer
