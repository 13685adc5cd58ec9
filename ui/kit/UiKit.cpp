/*
 * Lets QML call the plain C++ text and layout functions, converting arguments on the way in and
 * UTF-8 text to QString on the way out.
 */
#include "ui/kit/UiKit.h"

#include "ui/kit/ComponentTexts.h"
#include "ui/kit/DialogLayout.h"
#include "ui/kit/DiscoveryNotice.h"
#include "ui/kit/Formatting.h"

#include <span>

namespace tandrel::ui {
namespace {

// The length is passed because a string_view need not end in a null.
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The cast goes by number, so both enums must give the same status the same value.
std::optional<DiscoveryNotice> noticeOf(discoverystatus::DiscoveryStatus status) {
    return discoveryNotice(static_cast<device::DiscoveryStatus>(status));
}

} // namespace

QString UiKit::formatBytes(qint64 bytes) const {
    // Without ui:: the name would find this member and recurse.
    return qt(ui::formatBytes(bytes));
}

QString UiKit::formatCount(int count) const {
    return qt(ui::formatCount(count));
}

QString UiKit::formatFinishedAt(qint64 millis) const {
    return qt(ui::formatFinishedAt(millis));
}

QString UiKit::mediaCountLine(int count, TandrelIcon icon) const {
    return qt(ui::mediaCountLine(count, icon));
}

bool UiKit::buttonsStacked(qreal available, const QList<qreal>& widths, qreal spacing) const {
    // The span borrows the list's storage without copying, which needs qreal to be double.
    return dialogButtonsStacked(available, std::span<const double>(widths.data(), std::size_t(widths.size())), spacing);
}

int UiKit::iconSize(TandrelIcon icon) const {
    return ui::iconSize(icon);
}

QString UiKit::discoveryNoticeMessage(discoverystatus::DiscoveryStatus status) const {
    const auto notice = noticeOf(status);
    return notice ? qt(notice->message) : QString();
}

QString UiKit::discoveryNoticeAction(discoverystatus::DiscoveryStatus status) const {
    const auto notice = noticeOf(status);
    // A missing notice or a notice without an action both give an empty string.
    return notice && notice->action ? qt(*notice->action) : QString();
}

} // namespace tandrel::ui
