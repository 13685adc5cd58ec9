#include "transfer/stream/ManifestSnapshot.h"

namespace tandrel::transfer {

TransferManifest snapshot(const TransferManifest& manifest) {
    return TransferManifest(manifest.transferId(), manifest.rootIds(), manifest.entries());
}

} // namespace tandrel::transfer
