/*
 * Keeps one finished transfer as a list of six strings in QSettings and copies such a record into
 * the history store. Writing lays the fields out in a fixed order and parsing picks them up by
 * position, so both must change together. Reading accepts a string list or a general list, and
 * parsing is all or nothing: one bad number drops the record. The import is a separate step that
 * turns ordinary failures into a marker line but lets a cancellation through.
 */
#include "desktop/services/LastTransfer.h"

#include "desktop/services/Markers.h"
#include "runtime/CancelledError.h"
#include "runtime/Failure.h"
#include "store/LegacyTransferRecord.h"

#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tandrel::ios {
namespace {

constexpr std::size_t kTextCount = 6;

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Digits with an optional leading "-" or "+", within the type's range; nothing else.
template <class Int> std::optional<Int> parseDecimal(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    // A lone sign leaves no digits and is refused, as is "+-5". Passing this test also proves the
    // text is not empty, which the front() call below relies on.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) {
        return std::nullopt;
    }
    // from_chars takes "-" but not "+".
    const std::string_view parsed = text.front() == '+' ? digits : text;
    Int value = 0;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    // Catches values too large for the type: "2147483648" read as a 32-bit number gives nullopt,
    // not a wrapped value.
    if (error != std::errc() || end != parsed.data() + parsed.size()) {
        return std::nullopt;
    }
    return value;
}

// The bounds test lets the parser ask for all positions before it looks at the count; a short list
// yields nullopt instead of a read past the end.
template <class Int> std::optional<Int> numberAt(const std::vector<std::string>& texts, std::size_t index) {
    return index < texts.size() ? parseDecimal<Int>(texts[index]) : std::nullopt;
}

QString keyOf() {
    return QString::fromUtf8(kLastTransferKey.data(), static_cast<qsizetype>(kLastTransferKey.size()));
}

} // namespace

std::vector<std::string> lastTransferTexts(const ui::TransferRecord& record) {
    return {record.peerName,
            std::to_string(record.stats.sent()),
            std::to_string(record.stats.skipped()),
            std::to_string(record.stats.failed()),
            std::to_string(record.stats.bytes()),
            std::to_string(record.finishedAt)};
}

std::optional<ui::TransferRecord> parseLastTransfer(const std::vector<std::string>& texts) {
    const auto sent = numberAt<std::int32_t>(texts, 1);
    const auto skipped = numberAt<std::int32_t>(texts, 2);
    const auto failed = numberAt<std::int32_t>(texts, 3);
    const auto bytes = numberAt<std::int64_t>(texts, 4);
    const auto finishedAt = numberAt<std::int64_t>(texts, 5);
    if (texts.size() != kTextCount || !sent || !skipped || !failed || !bytes || !finishedAt) {
        return std::nullopt;
    }
    // The number parser accepts a minus sign, so negative values have to be refused here: "-1"
    // fails, while "-0" parses to 0 and passes.
    if (*sent < 0 || *skipped < 0 || *failed < 0 || *bytes < 0 || *finishedAt < 0) {
        return std::nullopt;
    }
    // The name is taken as it is, even when empty.
    return ui::TransferRecord{texts[0], transfer::TransferStats(*sent, *skipped, *failed, *bytes), *finishedAt};
}

std::optional<ui::TransferRecord> readLastTransfer(QSettings& defaults) {
    const QVariant value = defaults.value(keyOf());
    std::vector<std::string> texts;
    if (value.typeId() == QMetaType::QStringList) {
        for (const QString& text : value.toStringList()) {
            texts.push_back(text.toStdString());
        }
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : value.toList()) {
            // Elements of other types are left out, so a list of six with one number among them
            // arrives as five texts and fails the count.
            if (element.typeId() == QMetaType::QString) {
                texts.push_back(element.toString().toStdString());
            }
        }
    } else {
        return std::nullopt;
    }
    auto record = parseLastTransfer(texts);
    if (!record) {
        Markers::emit("TANDREL_ERROR stage=history detail=invalid_record");
    }
    return record;
}

void writeLastTransfer(QSettings& defaults, const ui::TransferRecord& record) {
    QStringList texts;
    for (const std::string& text : lastTransferTexts(record)) {
        texts.push_back(QString::fromStdString(text));
    }
    defaults.setValue(keyOf(), texts);
    // Writes the change out now instead of leaving it to QSettings' own later sync.
    defaults.sync();
}

void importLegacyHistory(store::Store& store, const ui::TransferRecord& record) {
    try {
        store.transfers().importLegacyRecords(
            kLegacyHistoryNamespace, {store::LegacyTransferRecord(transfer::TransferDirection::SEND, record.peerName,
                                                                  record.finishedAt, record.stats, true)});
    } catch (const runtime::CancelledError&) {
        // Stands before the general handler so that a cancellation reaches the caller instead of
        // ending as a marker line.
        throw;
    } catch (const std::exception& failure) {
        Markers::emit("TANDREL_ERROR stage=history_migration detail=" + std::string(runtime::typeNameOf(failure)));
    }
}

} // namespace tandrel::ios
