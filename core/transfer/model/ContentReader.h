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

    // A reader of the content as it was selected; SOURCE_CHANGED when its version has moved on.
    // By default retain, then open what it returns; a reader whose open refuses any other version
    // by itself opens once.
    virtual std::unique_ptr<AssetReader> openSelected(const ContentReference& selected, std::stop_token stop);
};

} // namespace tandrel::transfer
