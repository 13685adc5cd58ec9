#pragma once

#include "TandrelShare/ShareItemProvider.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace tandrel::share {

class ShareDraftSession;

// Loads the shared items into one draft session strictly one after another, on a serial queue of
// its own, and ends once: with the number of stored items or with the first failure.
class ShareContentLoader {
public:
    using Providers = std::vector<std::shared_ptr<ShareItemProvider>>;
    using Progress = std::function<void(int index, int total)>;
    // `error` is null on success; `count` is then the number of stored items.
    using Completion = std::function<void(std::exception_ptr error, int count)>;

    explicit ShareContentLoader(std::shared_ptr<ShareDraftSession> session);
    ShareContentLoader(const ShareContentLoader&) = delete;
    ShareContentLoader& operator=(const ShareContentLoader&) = delete;
    ~ShareContentLoader();

    // `progress` runs on the loader's queue; `completion` on the queue, on the thread that
    // completed a failed item, or (for an empty list) on the calling thread.
    void load(Providers providers, Progress progress, Completion completion);

    // Callable from any thread at any time; the loading ends with `cancelled` at its next step.
    void cancel();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace tandrel::share
