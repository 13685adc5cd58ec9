#include "desktop/services/QuickQrScannerHost.h"

#include "desktop/services/MainThread.h"
#include "desktop/services/QrScannerController.h"
#include "desktop/services/QrScannerLayout.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QVideoSink>

namespace tandrel::ios {
namespace {

// Above the app's own screens and dialogs.
constexpr qreal kScannerZ = 10'000;

} // namespace

QuickQrScannerHost::QuickQrScannerHost(QObject* parent) : QObject(parent) {}

QuickQrScannerHost::~QuickQrScannerHost() {
    // Screens go before the engine that made them, also one whose dismissal is still queued.
    qDeleteAll(findChildren<QQuickItem*>(Qt::FindDirectChildrenOnly));
    for (const auto& [id, connection] : observers_) {
        QObject::disconnect(connection);
    }
}

void QuickQrScannerHost::setWindow(QQuickWindow* window) {
    QObject::disconnect(widthConnection_);
    QObject::disconnect(heightConnection_);
    QObject::disconnect(visibilityConnection_);
    window_ = window;
    if (window != nullptr) {
        widthConnection_ = connect(window, &QQuickWindow::widthChanged, this, &QuickQrScannerHost::layout);
        heightConnection_ = connect(window, &QQuickWindow::heightChanged, this, &QuickQrScannerHost::layout);
        // A minimised or hidden window is the desktop's background: nobody sees the camera there.
        visibilityConnection_ =
            connect(window, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
                const bool background = visibility == QWindow::Minimized || visibility == QWindow::Hidden;
                if (scanner_ == nullptr || background == backgrounded_) {
                    return;
                }
                backgrounded_ = background;
                if (background) {
                    scanner_->enterBackground();
                } else {
                    scanner_->enterForeground();
                }
            });
        if (screen_ != nullptr) {
            screen_->setParentItem(window->contentItem());
            layout();
        }
    }
}

QQuickItem* QuickQrScannerHost::screen() const noexcept {
    return screen_.data();
}

bool QuickQrScannerHost::canPresent() {
    return window_ != nullptr && scanner_ == nullptr;
}

QQmlEngine& QuickQrScannerHost::engine() {
    QQmlEngine* engine = nullptr;
    if (auto* view = qobject_cast<QQuickView*>(window_.data()); view != nullptr) {
        engine = view->engine();
    } else {
        engine = qmlEngine(window_.data());
    }
    if (engine == nullptr) {
        // A window made in C++ has no engine of its own.
        if (ownEngine_ == nullptr) {
            ownEngine_ = std::make_unique<QQmlEngine>();
        }
        engine = ownEngine_.get();
    }
    // The UI module is compiled into the app under this path.
    const QString modules = QStringLiteral(":/qt/qml");
    if (!engine->importPathList().contains(modules)) {
        engine->addImportPath(modules);
    }
    return *engine;
}

void QuickQrScannerHost::present(std::shared_ptr<QrScannerController> scanner) {
    if (!canPresent() || scanner == nullptr) {
        return;
    }
    QQmlComponent component(&engine());
    component.setData("import Tandrel.Ui\nQrScannerScreen {}\n", QUrl());
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("scanner"), QVariant::fromValue(static_cast<QObject*>(scanner.get()))}});
    auto* item = qobject_cast<QQuickItem*>(made);
    if (item == nullptr) {
        // The screen is compiled into the app, so this is a broken build, not a user's situation.
        qWarning("QR scanner screen could not be made: %s", qPrintable(component.errorString()));
        delete made;
        return;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(this);
    item->setParentItem(window_->contentItem());
    item->setZ(kScannerZ);
    screen_ = item;
    scanner_ = std::move(scanner);
    backgrounded_ = false;
    // The camera frame goes once the scan finds there is no camera; the screen ends the link.
    connect(scanner_.get(), &QrScannerController::changed, item, [this] { layout(); });
    if (const QObject* picture = item->findChild<QObject*>(QStringLiteral("cameraPicture")); picture != nullptr) {
        scanner_->setPreviewSink(picture->property("videoSink").value<QVideoSink*>());
    }
    layout();
    item->forceActiveFocus();
    scanner_->viewDidLoad();
    // Appears once the window has drawn it: after the events already queued.
    postToMain([weak = std::weak_ptr<QrScannerController>(scanner_)] {
        if (const auto shown = weak.lock(); shown != nullptr && !shown->finished()) {
            shown->viewDidAppear();
        }
    });
}

void QuickQrScannerHost::dismiss(QrScannerController& scanner, std::function<void()> completion) {
    if (scanner_.get() != &scanner) {
        if (completion) {
            postToMain(std::move(completion));
        }
        return;
    }
    // The controller and the screen may be in the middle of a call of their own: both are let
    // go of on the next turn, the screen first, and the caller hears of it after that.
    if (screen_ != nullptr) {
        screen_->setVisible(false);
        screen_->setParentItem(nullptr);
    }
    postToMain([screen = std::exchange(screen_, nullptr), kept = std::move(scanner_),
                completion = std::move(completion)]() mutable {
        delete screen.data();
        if (completion) {
            completion();
        }
        kept.reset();
    });
}

std::int64_t QuickQrScannerHost::observeDidBecomeActive(std::function<void()> onActive) {
    const std::int64_t id = nextObserver_++;
    observers_[id] = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                             [onActive = std::move(onActive)](Qt::ApplicationState state) {
                                 if (state == Qt::ApplicationActive) {
                                     onActive();
                                 }
                             });
    return id;
}

void QuickQrScannerHost::removeObserver(std::int64_t observer) {
    if (const auto found = observers_.find(observer); found != observers_.end()) {
        QObject::disconnect(found->second);
        observers_.erase(found);
    }
}

void QuickQrScannerHost::layout() {
    if (screen_ == nullptr || window_ == nullptr) {
        return;
    }
    const qreal width = window_->width();
    const qreal height = window_->height();
    screen_->setSize(QSizeF(width, height));
    // A desktop window has no safe-area insets.
    const QrScannerLayout frames =
        QrScannerLayout::of(width, height, 0, 0, scanner_ == nullptr || scanner_->cameraShown());
    screen_->setProperty("cancelFrame", frames.cancel);
    screen_->setProperty("headingFrame", frames.heading);
    screen_->setProperty("cameraFrame", frames.camera);
    screen_->setProperty("messageFrame", frames.message);
    screen_->setProperty("settingsFrame", frames.settings);
    screen_->setProperty("chooseFrame", frames.choose);
}

} // namespace tandrel::ios
