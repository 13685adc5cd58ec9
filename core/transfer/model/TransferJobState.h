/*
 * Lists the states of a job and pairs them with the text form that EnumNames holds for them, plus
 * a fallback text for a value that is none of them.
 */
#pragma once

#include "transfer/model/EnumNames.h"

namespace tandrel::transfer {

// Where a job stands. COMPLETED, REJECTED, FAILED and CANCELLED are terminal. Stored by name, never sent.
enum class TransferJobState {
    DRAFT,
    QUEUED,
    CONNECTING,
    AWAITING_VERIFICATION,
    AWAITING_ACCEPTANCE,
    TRANSFERRING,
    VERIFYING,
    PAUSED,
    COMPLETED,
    REJECTED,
    FAILED,
    CANCELLED,
};

template <> struct EnumNames<TransferJobState> {
    // The names stand in the order of the enumerators and must stay so: PAUSED has the value 7 and
    // kNames[7] is "PAUSED". A state added without its name still compiles if the size is raised,
    // leaving an empty view at the end.
    static constexpr std::array<std::string_view, 12> kNames{"DRAFT",
                                                             "QUEUED",
                                                             "CONNECTING",
                                                             "AWAITING_VERIFICATION",
                                                             "AWAITING_ACCEPTANCE",
                                                             "TRANSFERRING",
                                                             "VERIFYING",
                                                             "PAUSED",
                                                             "COMPLETED",
                                                             "REJECTED",
                                                             "FAILED",
                                                             "CANCELLED"};
    static constexpr std::string_view kUnknown = "unknown transfer job state";
};

} // namespace tandrel::transfer
