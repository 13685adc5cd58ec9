#pragma once

#include "transfer/model/AssetReader.h"
#include "wire/AssetMeta.h"

#include <memory>
#include <stop_token>
#include <vector>

namespace tandrel::transfer {

// The assets that the older asset stream sends, in the order in which they are offered.
class AssetSource {
public:
    virtual ~AssetSource() = default;

    // Every asset to send.
    virtual std::vector<wire::AssetMeta> list(std::stop_token stop = {}) = 0;
    // A new reader at the first byte of the asset; one is opened for every attempt.
    virtual std::unique_ptr<AssetReader> open(const wire::AssetMeta& asset, std::stop_token stop = {}) = 0;

protected:
    AssetSource() = default;
    AssetSource(const AssetSource&) = default;
    AssetSource& operator=(const AssetSource&) = default;
};

} // namespace tandrel::transfer
