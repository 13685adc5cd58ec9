#pragma once

#include "store/Store.h"
#include "ui/computer/TransferRecord.h"

#include <QSettings>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The computer mode's last finished send, kept in the user defaults as six texts (computer name,
// sent, skipped, failed, bytes, finish time in milliseconds) and copied into the imported history.
namespace tandrel::ios {

inline constexpr std::string_view kLastTransferKey = "tandrel.lastTransfer";
inline constexpr std::string_view kLegacyHistoryNamespace = "ios";

// The six texts of a record: the name unchanged, then the plain decimal numbers.
std::vector<std::string> lastTransferTexts(const ui::TransferRecord& record);

// The record of six stored texts; none when the count, a number or a sign is wrong.
std::optional<ui::TransferRecord> parseLastTransfer(const std::vector<std::string>& texts);

// The stored record. Nothing stored, or a value that is not a list of texts: none, quietly. A
// stored list that is no valid record prints "TANDREL_ERROR stage=history detail=invalid_record"
// and gives none; the stored value stays.
std::optional<ui::TransferRecord> readLastTransfer(QSettings& defaults);

// Replaces the stored value with the record's six texts.
void writeLastTransfer(QSettings& defaults, const ui::TransferRecord& record);

// Imports the record into the history under "ios"; a failure other than a cancellation prints
// "TANDREL_ERROR stage=history_migration detail=" and its type name, and goes no further.
void importLegacyHistory(store::Store& store, const ui::TransferRecord& record);

} // namespace tandrel::ios
