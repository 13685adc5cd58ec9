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
#include "wire/WireException.h"

namespace tandrel::wire {

// A transfer enumeration, by the names the model declares. Only the values that travel are on the
// wire: a local-only one is never written, and its name from a peer is malformed like any unknown
// name.
template <class E> struct TransferEnum {
    using Value = E;
    using Named = Enum<E, transfer::EnumNames<E>::kNames>;
    static void write(CborWriter& out, E value) {
        if (!transfer::travels(value)) {
            throw WireException(ErrorCode::PROTOCOL_ERROR, "local-only value cannot be sent");
        }
        Named::write(out, value);
    }
    static E read(CborReader& in) {
        const E value = Named::read(in);
        if (!transfer::travels(value)) {
            throw BodyReadError("local-only enumeration name");
        }
        return value;
    }
    static const Guide& guide() { return Named::guide(); }
};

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
