/*
 * Prepares one entry ahead on the shared worker pool and hands the result over through a job.
 * start and take match on the entry's id, and at most one opening is held at a time. An opening
 * that nobody takes is waited for and closed by drop.
 */
#include "transfer/stream/EntryOpenAhead.h"

#include "transfer/stream/ChunkStreaming.h"

#include <utility>

namespace tandrel::transfer {

EntryOpenAhead::~EntryOpenAhead() {
    drop();
}

void EntryOpenAhead::start(const TransferSource& source, const TransferEntry& entry, std::stop_token stop) {
    if (opening_.valid() && entryId_ == entry.id()) {
        return;
    }
    drop();
    entryId_ = entry.id();
    // The job holds source by reference, so source must outlive it; drop waits for the job to end.
    opening_ = runtime::WorkerPool::shared().submit(
        [&source, id = entry.id(), length = chunkBufferLength(entry.size()), stop = std::move(stop)] {
            auto reader = source.open(id, stop);
            try {
                Opened opened;
                opened.first = ChunkReadAhead::read(*reader, length, {}, stop);
                if (!opened.first.data.empty()) {
                    opened.firstDigest = digestWhileFeeding(opened.first.data, opened.whole);
                }
                opened.reader = std::move(reader);
                return opened;
            } catch (...) {
                closeAfterFailure(*reader, std::current_exception());
                throw;
            }
        });
}

std::optional<EntryOpenAhead::Opened> EntryOpenAhead::take(const std::string& entryId) {
    if (!opening_.valid() || entryId_ != entryId) {
        return std::nullopt;
    }
    // Emptied before get, so that an opening that failed is gone and the next start submits anew.
    return std::exchange(opening_, {}).get();
}

void EntryOpenAhead::drop() noexcept {
    if (!opening_.valid()) {
        return;
    }
    try {
        auto opened = std::exchange(opening_, {}).get();
        opened.reader->close();
    } catch (...) {
        // Opened for nothing: neither its failure nor a failure to close it concerns anyone.
    }
}

} // namespace tandrel::transfer
