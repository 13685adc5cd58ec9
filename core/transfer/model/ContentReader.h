#pragma once

#include "transfer/model/AssetReader.h"
#include "transfer/model/ContentReference.h"

#include <memory>
#include <stop_token>

namespace tandrel::transfer {

// Turns a content reference back into bytes. Both calls block until the source answers and
// raise ContentAccessException when the content cannot be read.
class ContentReader {
public:
    virtual ~ContentReader() = default;

    // Checks that the content can still be read and returns the reference to read it with; a
    // version that differs from the given one means the content changed.
    virtual ContentReference retain(const ContentReference& reference, std::stop_token stop) = 0;

    // A reader positioned at the first byte of the content.
    virtual std::unique_ptr<AssetReader> open(const ContentReference& reference, std::stop_token stop) = 0;
};

} // namespace tandrel::transfer
