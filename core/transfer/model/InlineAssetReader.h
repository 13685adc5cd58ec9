#pragma once

#include "transfer/model/AssetReader.h"

#include <cstdint>
#include <vector>

namespace tandrel::transfer {

// Reads inline content from memory; every read completes at once, so there is nothing to cancel.
class InlineAssetReader : public AssetReader {
public:
    explicit InlineAssetReader(std::vector<std::uint8_t> content) : content_(std::move(content)) {}

    std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                      std::stop_token stop) override;
    void close() override { closed_ = true; }

private:
    std::vector<std::uint8_t> content_;
    std::size_t position_ = 0;
    bool closed_ = false;
};

} // namespace tandrel::transfer
