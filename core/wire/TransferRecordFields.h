#pragma once

// The wire forms of the transfer model's records and enumerations. The model itself knows nothing
// of the wire; its records travel inside the transfer messages as maps declared here.

#include "transfer/model/EnumNames.h"
#include "transfer/model/TransferContentKind.h"
#include "transfer/model/TransferEntry.h"
#include "transfer/model/TransferFailure.h"
#include "transfer/model/TransferItemResult.h"
#include "transfer/model/TransferItemStatus.h"
#include "transfer/model/TransferRejection.h"
#include "wire/FieldTable.h"

namespace tandrel::wire {

// A transfer enumeration, by the names the model declares.
template <class E> using TransferEnum = Enum<E, transfer::EnumNames<E>::kNames>;

// "size" must be present (null when unknown); "mediaType" may be left out.
template <>
inline constexpr auto kFields<transfer::TransferEntry> =
    fields(required<Text>("id", &transfer::TransferEntry::id),
           required<Text>("relativePath", &transfer::TransferEntry::relativePath),
           required<TransferEnum<transfer::TransferContentKind>>("kind", &transfer::TransferEntry::kind),
           required<Optional<Int64>>("size", &transfer::TransferEntry::size),
           defaulted<Optional<Text>>("mediaType", &transfer::TransferEntry::mediaType));

template <>
inline constexpr auto kFields<transfer::TransferItemResult> = fields(
    required<Text>("entryId", &transfer::TransferItemResult::entryId),
    required<TransferEnum<transfer::TransferItemStatus>>("status", &transfer::TransferItemResult::status),
    required<Int64>("bytes", &transfer::TransferItemResult::bytes),
    defaulted<Optional<Text>>("savedPath", &transfer::TransferItemResult::savedPath),
    defaulted<Optional<TransferEnum<transfer::TransferFailure>>>("failure", &transfer::TransferItemResult::failure));

} // namespace tandrel::wire
