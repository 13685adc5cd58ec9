#pragma once

#include "ui/computer/TransferUiState.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tandrel::ui {

// How the progress bar is drawn.
namespace progressbar {
Q_NAMESPACE
QML_NAMED_ELEMENT(ProgressBarMode)

enum class ProgressBarMode {
    // A paused send: the track alone, whatever the fraction.
    FLAT,
    DETERMINATE,
    INDETERMINATE,
};
Q_ENUM_NS(ProgressBarMode)

} // namespace progressbar

using progressbar::ProgressBarMode;

// Everything the progress screen shows of one snapshot.
struct ProgressView {
    Q_GADGET
    QML_VALUE_TYPE(progressView)
    Q_PROPERTY(bool paused MEMBER paused)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(bool showComputer MEMBER showComputer)
    Q_PROPERTY(QString computerName MEMBER computerName)
    Q_PROPERTY(QString connectionLine MEMBER connectionLine)
    Q_PROPERTY(QString statusLabel MEMBER statusLabel)
    Q_PROPERTY(QString countText MEMBER countText)
    // QML compares it with ProgressBarMode's values.
    Q_PROPERTY(int barMode READ barModeValue)
    Q_PROPERTY(double barValue MEMBER barValue)
    Q_PROPERTY(QString sentText MEMBER sentText)
    Q_PROPERTY(QString speedText MEMBER speedText)
    Q_PROPERTY(QString fileName MEMBER fileName)
    Q_PROPERTY(QString footnote MEMBER footnote)
    Q_PROPERTY(QString error MEMBER error)
    Q_PROPERTY(QString hint MEMBER hint)
    Q_PROPERTY(QString primaryLabel MEMBER primaryLabel)
    Q_PROPERTY(bool primaryEnabled MEMBER primaryEnabled)

public:
    bool paused = false;
    QString title;
    bool showComputer = false;
    QString computerName;
    QString connectionLine;
    QString statusLabel;
    // Empty without progress.
    QString countText;
    ProgressBarMode barMode = ProgressBarMode::INDETERMINATE;
    double barValue = 0;
    QString sentText;
    // Empty when no speed is known.
    QString speedText;
    // Empty between files.
    QString fileName;
    QString footnote;
    // Empty without an error.
    QString error;
    QString hint;
    // Paused: resume or retry; otherwise pause.
    QString primaryLabel;
    bool primaryEnabled = true;

    int barModeValue() const noexcept { return static_cast<int>(barMode); }

    bool operator==(const ProgressView&) const = default;
};

ProgressView progressView(const TransferUiState& state);

// "%52": the share in whole percent, truncated, the multiplication in 32-bit float as the
// fraction is kept.
QString percentLabel(float fraction);

// "1,2 KB/sn", or empty when there is no positive finite speed. Speeds beyond the 64-bit range
// are shown at its top.
QString speedLabel(double bytesPerSecond);

} // namespace tandrel::ui
