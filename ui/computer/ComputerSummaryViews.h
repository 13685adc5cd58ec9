#pragma once

#include "ui/computer/TransferRecord.h"
#include "ui/computer/TransferUiState.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The two screens that look back on a finished send: the summary right after it and the history
// tab's last record.
namespace tandrel::ui {

struct CompleteView {
    Q_GADGET
    QML_VALUE_TYPE(completeView)
    Q_PROPERTY(bool shown MEMBER shown)
    Q_PROPERTY(bool badge MEMBER badge)
    Q_PROPERTY(QString headline MEMBER headline)
    Q_PROPERTY(QString sentence MEMBER sentence)
    Q_PROPERTY(QString sentValue MEMBER sentValue)
    Q_PROPERTY(QString bytesValue MEMBER bytesValue)
    Q_PROPERTY(bool showComputer MEMBER showComputer)
    Q_PROPERTY(QString computerName MEMBER computerName)
    Q_PROPERTY(QString computerDetail MEMBER computerDetail)
    Q_PROPERTY(QString buttonLabel MEMBER buttonLabel)

public:
    // False without the send's counts: the screen then draws nothing, not even its button.
    bool shown = false;
    // The verified badge, only when nothing failed.
    bool badge = false;
    QString headline;
    QString sentence;
    QString sentValue;
    QString bytesValue;
    bool showComputer = false;
    QString computerName;
    QString computerDetail;
    QString buttonLabel;

    bool operator==(const CompleteView&) const = default;
};

CompleteView completeView(const TransferUiState& state);

struct ComputerHistoryView {
    Q_GADGET
    QML_VALUE_TYPE(computerHistoryView)
    Q_PROPERTY(bool hasRecord MEMBER hasRecord)
    Q_PROPERTY(QString finishedAt MEMBER finishedAt)
    Q_PROPERTY(QString computerName MEMBER computerName)
    Q_PROPERTY(QString computerDetail MEMBER computerDetail)
    Q_PROPERTY(QString bytesValue MEMBER bytesValue)
    Q_PROPERTY(QString failedValue MEMBER failedValue)

public:
    bool hasRecord = false;
    QString finishedAt;
    QString computerName;
    QString computerDetail;
    QString bytesValue;
    QString failedValue;

    bool operator==(const ComputerHistoryView&) const = default;
};

ComputerHistoryView computerHistoryView(const std::optional<TransferRecord>& record);

} // namespace tandrel::ui
