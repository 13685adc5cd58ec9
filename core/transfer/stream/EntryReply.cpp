#include "transfer/stream/EntryReply.h"

#include "transfer/stream/DataPhase.h"
#include "transfer/stream/RemoteTransferError.h"
#include "transfer/stream/TransferCancelled.h"

#include <functional>
#include <utility>

namespace tandrel::transfer {

EntryReply::EntryReply(wire::MessageChannel& channel, std::stop_token stop, bool inLine)
    : channel_(channel), stop_(std::move(stop)), inLine_(inLine) {
    if (!inLine_) {
        reading_ = runtime::WorkerPool::shared().submit(
            [&channel, stop = stop_] { return receiveTransfer(channel, stop); });
    }
}

EntryReply::~EntryReply() {
    if (!reading_.valid()) {
        return;
    }
    if (!reading_.ready()) {
        close();
    }
    reading_.wait();
}

void EntryReply::check() {
    if (!reading_.valid() || !reading_.ready()) {
        return;
    }
    try {
        early_ = reading_.get();
    } catch (...) {
        failure_ = std::current_exception();
        close();
        throw;
    }
}

bool EntryReply::awaitFor(std::chrono::milliseconds limit) const {
    return failure_ || early_ || !reading_.valid() || reading_.waitFor(limit);
}

std::shared_ptr<const wire::Msg> EntryReply::take() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    if (early_) {
        return std::exchange(early_, nullptr);
    }
    return inLine_ ? receiveTransfer(channel_, stop_) : reading_.get();
}

void EntryReply::explainFailedSend() {
    std::function<std::shared_ptr<const wire::Msg>()> lastWord;
    if (inLine_) {
        lastWord = [this] { return receiveTransferLastWord(channel_, stop_); };
    } else if (reading_.valid()) {
        // A failed write has ended the session. The read either has ended with it or, holding the
        // socket the session left to it, reads on to the end of what arrived before the break: a
        // message that arrived whole, the receiver's cancel before it closed, is still handed out.
        // Closing waits for that read to end.
        if (!reading_.ready()) {
            close();
        }
        lastWord = [this] { return reading_.get(); };
    } else {
        return;
    }
    try {
        early_ = lastWord();
    } catch (const TransferCancelled&) {
        throw;
    } catch (const RemoteTransferError&) {
        throw;
    } catch (...) {
        // Nothing from the receiver explains the failure: it stands.
    }
}

void EntryReply::close() noexcept {
    try {
        channel_.close();
    } catch (...) {
        // Closing is how the read is ended; a failure to close the socket changes nothing here.
    }
}

} // namespace tandrel::transfer
