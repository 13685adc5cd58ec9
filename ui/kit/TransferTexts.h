#pragma once

#include "transfer/model/TransferFailure.h"
#include "transfer/model/TransferJob.h"
#include "transfer/model/TransferRejection.h"

#include <string_view>

// The Turkish texts the screens show for jobs, refusals and failures. Every value has its own
// text; none depends on the device's language.
namespace tandrel::ui {

// The status line of a job card.
std::string_view jobStatus(const transfer::TransferJob& job) noexcept;

// Why the receiving device refused a send.
std::string_view rejectionMessage(transfer::TransferRejection rejection) noexcept;

// Why a job, or one of its items, failed.
std::string_view failureMessage(transfer::TransferFailure failure) noexcept;

// Advice for the receiving user when the sender refused to resume a receive.
std::string_view resumeRejectionMessage(transfer::TransferRejection rejection) noexcept;

} // namespace tandrel::ui
