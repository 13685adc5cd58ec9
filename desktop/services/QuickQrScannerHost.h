#pragma once

#include "desktop/services/QrScannerPlatform.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace tandrel::ios {

// Shows the QR scanner full screen over the app's Qt Quick window: the QML QrScannerScreen bound
// to the scan's controller, above everything else in the window and taking every input. The app
// sets its window once it has one; until then, and while a scanner is shown, nothing is presented.
// Main thread.
class QuickQrScannerHost final : public QObject, public QrScannerHost {
    Q_OBJECT

public:
    explicit QuickQrScannerHost(QObject* parent = nullptr);
    ~QuickQrScannerHost() override;

    void setWindow(QQuickWindow* window);

    bool canPresent() override;
    void present(std::shared_ptr<QrScannerController> scanner) override;
    void dismiss(QrScannerController& scanner, std::function<void()> completion) override;
    std::int64_t observeDidBecomeActive(std::function<void()> onActive) override;
    void removeObserver(std::int64_t observer) override;

    // The scanner's screen while one is shown.
    QQuickItem* screen() const noexcept;

private:
    void layout();
    QQmlEngine& engine();

    QPointer<QQuickWindow> window_;
    std::unique_ptr<QQmlEngine> ownEngine_;
    std::shared_ptr<QrScannerController> scanner_;
    QPointer<QQuickItem> screen_;
    QMetaObject::Connection widthConnection_;
    QMetaObject::Connection heightConnection_;
    QMetaObject::Connection visibilityConnection_;
    // The window was minimised or hidden while the scanner showed.
    bool backgrounded_ = false;
    std::map<std::int64_t, QMetaObject::Connection> observers_;
    std::int64_t nextObserver_ = 1;
};

} // namespace tandrel::ios
