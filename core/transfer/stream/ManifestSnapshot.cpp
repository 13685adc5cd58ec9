#include "transfer/stream/ManifestSnapshot.h"

namespace tandrel::transfer {

TransferManifest snapshot(const TransferManifest& manifest) {
    // A manifest's body never changes once it is made, so a holder that shares it holds its own
    // copy in every way that counts, at no cost per entry; a summary becomes a plain manifest as
    // before.
    if (!manifest.summarized()) {
        return manifest;
    }
    return TransferManifest(manifest.transferId(), manifest.rootIds(), manifest.entries());
}

} // namespace tandrel::transfer
