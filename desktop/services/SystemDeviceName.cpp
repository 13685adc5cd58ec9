/*
 * Scans the machine information file for the first usable display name and falls back to the host
 * name, also when the file cannot be opened.
 */
#include "desktop/services/SystemDeviceName.h"

#include <QFile>
#include <QString>
#include <QSysInfo>

namespace tandrel::ios {

std::string systemDeviceName(const std::string& machineInfo) {
    QFile info(QString::fromStdString(machineInfo));
    if (info.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!info.atEnd()) {
            const QString line = QString::fromUtf8(info.readLine()).trimmed();
            if (line.startsWith("PRETTY_HOSTNAME=")) {
                // 16 is the length of "PRETTY_HOSTNAME=", so this is all that follows the equals
                // sign.
                QString value = line.mid(16);
                // The size check keeps a lone quote from counting as both the opening and the
                // closing one.
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                    value.back() == value.front()) {
                    value = value.mid(1, value.size() - 2);
                }
                if (!value.trimmed().isEmpty()) {
                    return value.toStdString();
                }
            }
        }
    }
    return QSysInfo::machineHostName().toStdString();
}

} // namespace tandrel::ios
