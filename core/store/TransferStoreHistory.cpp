// Imported history: the finished transfers of the computer mode's older send screen.
#include "crypto/Blake2b.h"
#include "runtime/Failure.h"
#include "runtime/Text.h"
#include "store/TransferStore.h"

#include <map>
#include <string>

namespace tandrel::store {

namespace {

// Stands in for a blank peer name, which importLegacy would refuse. The fingerprint is taken from
// the record's own name, so changing this text leaves source ids as they are.
constexpr std::string_view kUnnamedPeer = "İsimsiz cihaz";

// Each field as its UTF-8 byte length in decimal, ":", and the text, joined with nothing
// between: no two different records give the same input.
std::string fingerprintInput(const LegacyTransferRecord& record) {
    // The choice, order and spelling of these fields decide the fingerprint, and with it the
    // source id: after a change here the same old record would be imported under another id.
    const std::string fields[] = {
        std::string(transfer::nameOf(record.direction())),
        record.peerName(),
        std::to_string(record.finishedAt()),
        std::to_string(record.stats().sent()),
        std::to_string(record.stats().skipped()),
        std::to_string(record.stats().failed()),
        std::to_string(record.stats().bytes()),
        record.completed() ? "true" : "false",
    };
    std::string input;
    for (const auto& field : fields) {
        // The length comes first so that field borders count: "12" then "3" gives "2:121:3", while
        // "1" then "23" gives "1:12:23". Joined bare, both would be "123".
        input += std::to_string(field.size());
        input += ':';
        input += field;
    }
    return input;
}

std::string fingerprint(const LegacyTransferRecord& record) {
    const std::string input = fingerprintInput(record);
    return runtime::hex(
        crypto::Blake2b::hash256(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size())));
}

} // namespace

void TransferStore::importLegacyRecords(std::string_view historyNamespace,
                                        const std::vector<LegacyTransferRecord>& records) {
    database_.transaction([&] {
        if (runtime::isBlank(historyNamespace)) {
            throw runtime::ArgumentError("legacy history namespace is empty");
        }
        // Identical records of one import are all kept, under their occurrence numbers.
        std::map<std::string, std::int64_t> occurrences;
        for (const auto& record : records) {
            const std::string print = fingerprint(record);
            // A print not seen before starts at 0, so two identical records end in ":0" and ":1".
            // The count starts afresh with each call, so importing the same list again under the
            // same namespace produces the same source ids.
            const std::int64_t occurrence = occurrences[print]++;
            const std::string sourceId = std::string(historyNamespace) + ":" + print + ":" + std::to_string(occurrence);
            const std::string_view peerName =
                runtime::isBlank(record.peerName()) ? kUnnamedPeer : std::string_view(record.peerName());
            importLegacy(sourceId, record.direction(), peerName, record.finishedAt(), record.stats(),
                         record.completed());
        }
    });
}

void TransferStore::importLegacy(std::string_view sourceId, transfer::TransferDirection direction,
                                 std::string_view peerName, std::int64_t finishedAt,
                                 const transfer::TransferStats& stats, bool completed) {
    // For calls from importLegacyRecords neither blank test can fail, as the source id holds a
    // fingerprint and a blank name was replaced; a negative time still can. Zero is accepted as a
    // time.
    if (runtime::isBlank(sourceId) || runtime::isBlank(peerName) || finishedAt < 0) {
        throw runtime::ArgumentError("invalid legacy transfer");
    }
    // Zero counts are valid; one negative count refuses the record before the statement runs, and
    // the exception leaves the import's transaction body, so later records are not reached.
    if (stats.sent() < 0 || stats.skipped() < 0 || stats.failed() < 0 || stats.bytes() < 0) {
        throw runtime::ArgumentError("invalid legacy transfer statistics");
    }
    queries_.importLegacyTransfer(sourceId, transfer::nameOf(direction), peerName, finishedAt, stats.sent(),
                                  stats.skipped(), stats.failed(), stats.bytes(), completed ? 1 : 0);
}

std::vector<Transfer_legacy> TransferStore::legacy() const {
    return queries_.legacyTransfers().executeAsList();
}

} // namespace tandrel::store
