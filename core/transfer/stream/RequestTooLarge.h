#pragma once

#include "runtime/Failure.h"
#include "transfer/model/TransferEntry.h"
#include "transfer/model/TransferManifest.h"

#include <cstddef>
#include <string>

namespace tandrel::transfer {

// A transfer whose request is larger than one message may be: no session can carry it, so it is
// never offered, and trying again cannot help. Its selection holds too many entries, or names too
// long, for one transfer.
class RequestTooLarge : public runtime::Failure {
public:
    RequestTooLarge() : Failure("transfer request exceeds the message limit") {}
    std::string_view typeName() const noexcept override { return "RequestTooLarge"; }
};

// The exact encoded sizes of a transfer request and of the largest completion a receiver may
// answer it with, kept as the manifest's entries are added one by one. Both only grow with each
// entry, so a selection that cannot be one transfer is refused at the entry that takes it over the
// limit, before anything after that entry is read.
class OneMessageMeasure {
public:
    explicit OneMessageMeasure(const std::string& transferId);

    // Counts the next entry of the manifest, a root when its path has no "/". RequestTooLarge once
    // either size is over the message limit; a text the wire cannot carry is refused with the
    // codec's WireException.
    void add(const TransferEntry& entry);

    std::size_t requestSize() const noexcept;
    std::size_t largestCompletionSize() const noexcept;

private:
    // What each message holds beside its lists' heads and elements.
    std::size_t requestFrame_ = 0;
    std::size_t completionFrame_ = 0;
    std::size_t roots_ = 0;
    std::size_t entries_ = 0;
    std::size_t rootBytes_ = 0;
    std::size_t entryBytes_ = 0;
    std::size_t resultBytes_ = 0;
};

// The exact encoded size of the manifest's transfer request, counted without making its bytes or
// copying the manifest. A text the wire cannot carry is refused with the codec's WireException.
std::size_t requestSize(const TransferManifest& manifest);

// Refuses, with RequestTooLarge, a manifest whose transfer request, or the largest completion a
// receiver may answer it with, would not fit one message.
void requireOneMessage(const TransferManifest& manifest);

} // namespace tandrel::transfer
