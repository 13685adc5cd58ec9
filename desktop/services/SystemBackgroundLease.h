#pragma once

#include "desktop/services/BackgroundTaskSystem.h"
#include "desktop/services/IosBackgroundExecution.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::ios {

// A lease over up to two system tasks: a limited background task, and a continued-processing
// task where the system offers one, which shows the job's progress and which the user can
// cancel. Its state is touched on the main thread only; every step is a background event line.
class SystemBackgroundLease final : public IosBackgroundLease,
                                    public std::enable_shared_from_this<SystemBackgroundLease> {
public:
    SystemBackgroundLease(std::shared_ptr<BackgroundTaskSystem> system, std::string title, std::string subtitle,
                          BackgroundExpiry expiration);
    ~SystemBackgroundLease() override;

    bool canContinue() const override;
    void progress(const transfer::TransferJob& job) override;
    void finish(bool success) override;

    // A continued request was submitted and the system has not launched it yet.
    bool pending() const noexcept { return pending_; }

    void beginLimited();
    void beginContinued();

    // The total and completed units last computed.
    std::pair<std::int64_t, std::int64_t> counts() const noexcept { return {countTotal_, countCompleted_}; }

private:
    void attach(std::shared_ptr<ContinuedTask> task);
    void expire(bool user);
    void endLimited();
    void requireMainThread() const;

    std::shared_ptr<BackgroundTaskSystem> system_;
    std::string title_;
    std::string subtitle_;
    BackgroundExpiry expiration_;
    BackgroundTaskId limited_ = kInvalidBackgroundTask;
    std::shared_ptr<ContinuedTask> continued_;
    std::optional<std::string> requestId_;
    bool closed_ = false;
    bool expired_ = false;
    std::int64_t countTotal_ = 1;
    std::int64_t countCompleted_ = 0;
    bool pending_ = false;
};

} // namespace tandrel::ios
