#pragma once

#include "Eventually.h"

#include "runtime/OneShot.h"
#include "session/PairingChallenge.h"

#include <optional>
#include <stop_token>

namespace tandrel::session::testing {

// The person in front of one screen: a test sees the code being shown and then answers, or never
// answers and watches the prompt being withdrawn.
class ScriptedUser {
public:
    CodeComparison comparison() {
        return [this](const PairingChallenge& challenge, std::stop_token stop) {
            shown_.complete(challenge);
            try {
                return *answer_.wait(std::move(stop));
            } catch (...) {
                withdrawn_.complete();
                throw;
            }
        };
    }

    // The challenge once the prompt is up, or none after ten seconds of real time.
    std::optional<PairingChallenge> shown() {
        if (!eventually([this] { return shown_.done(); })) {
            return std::nullopt;
        }
        return shown_.wait({});
    }
    bool asked() const { return shown_.done(); }
    // Whether the prompt has been withdrawn by now, without waiting.
    bool withdrawnAlready() const { return withdrawn_.done(); }
    bool withdrawn() {
        return eventually([this] { return withdrawn_.done(); });
    }

    void answer(bool accepted) { answer_.complete(accepted); }

private:
    runtime::OneShot<PairingChallenge> shown_;
    runtime::OneShot<bool> answer_;
    runtime::OneShot<void> withdrawn_;
};

} // namespace tandrel::session::testing
