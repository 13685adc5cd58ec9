/*
 * Each round tries the hand-off and then, only when that finds no app, the state's lock. Only a
 * lock that is already held leads to a further round; every other result returns at once.
 */
#include "desktop/shell/Launch.h"

#include "desktop/shell/UrlChannel.h"

#include <thread>
#include <utility>
#include <variant>

namespace tandrel::ios {

LaunchOutcome launch(const std::string& channelPath, const std::string& stateDirectory,
                     const std::vector<std::string>& urls, LaunchRetry retry) {
    using Kind = LaunchOutcome::Kind;
    for (int attempt = 1;; ++attempt) {
        switch (handOffUrls(channelPath, urls)) {
        case Handoff::TAKEN:
            return {Kind::HANDED_OVER, std::nullopt};
        case Handoff::TOO_LARGE:
            return {Kind::TOO_LARGE, std::nullopt};
        case Handoff::REFUSED:
            return {Kind::REFUSED, std::nullopt};
        case Handoff::NO_APP:
            break;
        }
        auto acquired = StateLock::acquire(stateDirectory);
        if (auto* lock = std::get_if<StateLock>(&acquired)) {
            return {Kind::APP, std::move(*lock)};
        }
        if (std::get<StateLock::Refusal>(acquired) == StateLock::Refusal::UNAVAILABLE) {
            return {Kind::STATE_UNAVAILABLE, std::nullopt};
        }
        // Held, and nobody listens: the holder may not have opened its channel yet.
        if (attempt >= retry.tries) {
            return {Kind::STATE_IN_USE, std::nullopt};
        }
        // The last try returns above without a pause: by default 40 tries have 39 pauses of 100 ms
        // between them, 3.9 s besides the time the hand-offs take.
        std::this_thread::sleep_for(retry.interval);
    }
}

} // namespace tandrel::ios
