#pragma once

#include "desktop/shell/StateLock.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Whether a launch becomes the app or hands its links to the app that runs. A launch that reached
// a running app never becomes a second one. One that finds the state held while nobody takes
// links yet (an app still starting, or a launch made at the same moment that won) tries the
// hand-off again for a while before it gives up.
namespace tandrel::ios {

struct LaunchOutcome {
    enum class Kind {
        // This launch is the app: it holds the state's lock.
        APP,
        // The running app took the links.
        HANDED_OVER,
        // An app runs, but the links pass the hand-off's size limit: none was sent.
        TOO_LARGE,
        // An app runs and did not take the links (refused, or no answer in time).
        REFUSED,
        // Another process holds the state, and no app took the links while this launch waited.
        STATE_IN_USE,
        // The state directory or its lock file cannot be made or opened.
        STATE_UNAVAILABLE,
    };
    Kind kind;
    // The lock, for APP: held until the process ends.
    std::optional<StateLock> lock;
};

// How often, and how far apart, a launch tries again while the state is held; the app's default
// waits a few seconds at most.
struct LaunchRetry {
    int tries = 40;
    std::chrono::milliseconds interval{100};
};

// Hands `urls` to the app listening at `channelPath`, or takes the lock on `stateDirectory`.
LaunchOutcome launch(const std::string& channelPath, const std::string& stateDirectory,
                     const std::vector<std::string>& urls, LaunchRetry retry = {});

} // namespace tandrel::ios
