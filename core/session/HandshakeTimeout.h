#pragma once

#include "runtime/Timeout.h"
#include "session/SessionConfig.h"

#include <exception>
#include <stop_token>
#include <utility>

// The time limit and failure mapping around every handshake step.
namespace tandrel::session {

// Maps a failed handshake step: the expired limit becomes "handshake timed out", a cancellation
// and every TransportException pass unchanged, any other exception becomes "handshake failed".
// Rethrows; never returns.
[[noreturn]] void rethrowHandshakeFailure(std::exception_ptr failure);

// Runs block(limitedStop) on this thread under a limit of config.handshakeMs on the config's
// clock; at the limit the block's stop token is triggered, which ends its socket calls.
template <class Block> auto withHandshakeTimeout(const SessionConfig& config, std::stop_token stop, Block&& block) {
    try {
        return runtime::withTimeout(config.clock(), config.handshakeMs(), std::move(stop), std::forward<Block>(block));
    } catch (const std::exception&) {
        rethrowHandshakeFailure(std::current_exception());
    }
}

} // namespace tandrel::session
