#pragma once

#include "transfer/model/TransferJob.h"

#include <optional>
#include <string>

namespace tandrel::ui {

// One transfer job as the general screen shows it.
struct GeneralJob {
    transfer::TransferJob job;
    // The other device's display name.
    std::string deviceName;
    // The folder the job's received files go to; none when the job has none.
    std::optional<std::string> destination;

    bool operator==(const GeneralJob& other) const;
};

// Jobs are equal when every field is: a manifest is the same only as the one body it shares.
bool sameJob(const transfer::TransferJob& a, const transfer::TransferJob& b) noexcept;

} // namespace tandrel::ui
