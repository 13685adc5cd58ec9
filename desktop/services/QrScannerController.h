#pragma once

#include "desktop/services/QrScannerPlatform.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QVideoSink>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// One full-screen scan: reads one connection text from the camera or from a picked picture,
// hands it to its caller once it is off screen, and says what happens through its message and
// the status markers. The screen binds to its properties and calls its three actions.
//
// Main thread, except the camera queue (configuration, start and stop of the session, one after
// the other) and the picked picture's decoding (on the picture provider's thread).
namespace tandrel::ios {

class QrScannerController final : public QObject, public std::enable_shared_from_this<QrScannerController> {
    Q_OBJECT
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool settingsVisible READ settingsVisible NOTIFY changed)
    Q_PROPERTY(bool previewShown READ previewShown NOTIFY changed)
    // False once the device turned out to have no camera at all: there is no frame to show.
    Q_PROPERTY(bool cameraShown READ cameraShown NOTIFY changed)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)
    Q_PROPERTY(QString chooseTitle READ chooseTitle CONSTANT)
    Q_PROPERTY(QString settingsTitle READ settingsTitle CONSTANT)

public:
    static constexpr const char* kInstruction = "Diğer cihazdaki Tandrel QR kodunu kameraya göster.";
    static constexpr const char* kNoCamera =
        "Bu cihazda kamera kullanılamıyor. Bilgisayardaki QR görselini seçebilirsin.";
    static constexpr const char* kDenied = "Kamera erişimi kapalı. Ayarlar’dan izin ver veya QR görselini seç.";
    static constexpr const char* kCameraFailed = "Kamera başlatılamadı. QR görselini seçerek devam edebilirsin.";
    static constexpr const char* kInvalidCode =
        "Bu QR kodu Tandrel’a ait değil veya geçersiz. Diğer cihazdaki bağlantı QR kodunu tara.";
    static constexpr const char* kUnreadablePicture = "QR görseli açılamadı. Başka bir görsel seç.";
    static constexpr const char* kNoCodeInPicture = "Görselde QR kodu bulunamadı veya açılamadı. Başka bir görsel seç.";

    QrScannerController(QrScannerPlatform platform, std::function<void(const std::string&)> onPayload);
    ~QrScannerController() override;

    QString heading() const { return QStringLiteral("QR kodunu tara"); }
    QString message() const { return message_; }
    bool settingsVisible() const noexcept { return settingsVisible_; }
    bool previewShown() const noexcept { return previewShown_; }
    bool cameraShown() const noexcept { return cameraShown_; }
    QString cancelTitle() const { return QStringLiteral("Vazgeç"); }
    QString chooseTitle() const { return QStringLiteral("QR görseli seç"); }
    QString settingsTitle() const { return QStringLiteral("Kamera ayarlarını aç"); }
    bool finished() const noexcept { return finished_.load(); }

    // The view's life, called by the host.
    void viewDidLoad();
    void viewDidAppear();

    // The three buttons.
    Q_INVOKABLE void cancelScan();
    Q_INVOKABLE void chooseImage();
    Q_INVOKABLE void openCameraSettings();

    // The window went to the background: the camera stops and lets the device go, and the scan
    // goes on. Back in the front (or when the application becomes active) it starts again.
    void enterBackground();
    void enterForeground();
    // Where the camera's picture is shown, from the screen; kept only while the sink exists.
    void setPreviewSink(QVideoSink* sink);

    // Codes the camera detected, in its order.
    void codesDetected(const std::vector<std::optional<std::string>>& codes);
    // The accept rule: a text that the connection parser takes ends the scan, once.
    void accept(const std::string& payload);

Q_SIGNALS:
    void changed();

private:
    void startCamera();
    void cameraConfigured(std::exception_ptr failure, std::shared_ptr<QrCaptureSession> device);
    // The running camera failed and stopped itself.
    void cameraStopped(std::exception_ptr failure);
    void showCameraFailure(std::exception_ptr failure);
    void showDenied();
    void setPreviewShown(bool shown);
    void pickerFinished(QrImagePicker::Results results);
    void loadPicked(const std::shared_ptr<PickedImage>& image);
    void pictureDecoded(std::optional<std::string> text);
    void endScan();
    void setMessage(const char* text);
    void setSettingsVisible(bool visible);
    // Runs `work` on the main thread while this controller still exists.
    void onMain(std::function<void(QrScannerController&)> work);
    void onQueue(std::function<void(QrScannerController&)> work);

    QrScannerPlatform platform_;
    std::function<void(const std::string&)> onPayload_;
    // Serial: one thread.
    QThreadPool queue_;
    std::atomic<bool> finished_{false};
    // Camera queue only.
    std::shared_ptr<QrCaptureSession> session_;
    bool configured_ = false;
    // Main thread only.
    bool configuring_ = false;
    QString message_;
    bool settingsVisible_ = false;
    bool previewShown_ = false;
    bool cameraShown_ = true;
    // Between enterBackground and enterForeground: nothing starts the camera.
    bool backgrounded_ = false;
    // Stops queued by going to the background, and their count when the last start was queued.
    std::uint64_t stopsQueued_ = 0;
    std::uint64_t stopsBeforeStart_ = 0;
    QPointer<QVideoSink> previewSink_;
    // The session whose picture the preview shows.
    std::shared_ptr<QrCaptureSession> previewSession_;
    std::optional<std::int64_t> activeObserver_;
};

} // namespace tandrel::ios
