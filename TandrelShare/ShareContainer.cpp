#include "TandrelShare/ShareContainer.h"

#include <QDir>
#include <QStandardPaths>

namespace tandrel::share {

std::optional<QString> appGroupContainer(const QString& appGroup) {
    if (appGroup.isEmpty() || appGroup == QLatin1String(".") || appGroup == QLatin1String("..") ||
        appGroup.contains(QLatin1Char('/')) || appGroup.contains(QChar(0))) {
        return std::nullopt;
    }
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        return std::nullopt;
    }
    return dataHome + QLatin1Char('/') + appGroup;
}

} // namespace tandrel::share
