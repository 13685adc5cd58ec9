#include "transfer/stream/ChunkSendBehind.h"

namespace tandrel::transfer {

ChunkSendBehind::ChunkSendBehind(wire::MessageChannel& channel, std::stop_token stop)
    : channel_(channel), stop_(std::move(stop)) {}

ChunkSendBehind::~ChunkSendBehind() {
    if (sending_.valid()) {
        sending_.wait();
    }
}

void ChunkSendBehind::start(std::shared_ptr<const wire::Msg> message) {
    finish();
    sending_ = std::async(std::launch::async, [this, message = std::move(message)] { channel_.send(*message, stop_); });
}

bool ChunkSendBehind::finish() {
    if (!sending_.valid()) {
        return false;
    }
    std::future<void> sending = std::move(sending_);
    sending.get();
    return true;
}

} // namespace tandrel::transfer
