#pragma once

#include "transfer/model/TransferManifest.h"

namespace tandrel::transfer {

// A holder's own copy of the given manifest: its immutable body shared, so holding one costs
// nothing per entry. The copy of a summary is a plain manifest of the same fields.
TransferManifest snapshot(const TransferManifest& manifest);

} // namespace tandrel::transfer
