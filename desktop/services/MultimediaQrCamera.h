#pragma once

#include "desktop/services/QrScannerPlatform.h"

#include <QCameraDevice>
#include <QThread>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class QObject;

// The scanner's camera on Linux, through Qt Multimedia: the first video input, its frames read
// for QR codes as they come.
namespace tandrel::ios {

class QrFrameReader;

// What an errno of opening a camera device means for the scanner: lack of access is
// CameraAccessDenied, a device in use CameraBusy, anything else CameraFailed.
std::exception_ptr cameraOpenFailure(int error);

// Opens and closes the device node `path` to learn whether this user may use it now; throws the
// failure of cameraOpenFailure. A path that is no device node (a backend's own id) passes.
void probeCameraDevice(const std::string& path);

// Linux asks nothing before a camera is used: access shows only when the device is opened, so
// the status is always authorised and a refusal comes from the session as CameraAccessDenied.
class MultimediaQrCamera final : public QrCamera {
public:
    CameraAuthorization authorizationStatus() override { return CameraAuthorization::AUTHORIZED; }
    void requestAccess(std::function<void(bool)> onAnswer) override { onAnswer(true); }
    // Main thread. A session on the first video input; none when there is none (no device, or no
    // backend or plugin that lists one).
    std::unique_ptr<QrCaptureSession> defaultDevice() override;
};

// A QCamera in a QMediaCaptureSession whose frames reach a QVideoSink, all on a thread of the
// session's own with an event loop: opening and starting a device never holds the main thread
// nor the scanner's camera queue for longer than the call. Each stop lets the device go.
class MultimediaQrCaptureSession final : public QrCaptureSession {
public:
    // A started camera that has shown no picture by then is taken as failed: a device that
    // another program streams from, or one that hangs, often says nothing else.
    static constexpr int kFirstFrameMs = 6'000;

    explicit MultimediaQrCaptureSession(QCameraDevice device);
    ~MultimediaQrCaptureSession() override;

    void configure(CodesHandler onCodes, FailureHandler onFailure) override;
    void startRunning() override;
    void stopRunning() override;
    void setPreview(QVideoSink* sink) override;

private:
    struct Running;

    // Runs `work` on the session's thread and waits for it; its failure is thrown here.
    void onCameraThread(const std::function<void()>& work);
    // Session thread.
    void start();
    void stop();
    void failed(std::exception_ptr failure);

    const QCameraDevice device_;
    std::unique_ptr<QrFrameReader> reader_;
    FailureHandler onFailure_;
    QThread thread_;
    QObject* context_ = nullptr;
    // Session thread only.
    std::unique_ptr<Running> running_;
    // Counts the starts, so that a late check of an earlier start does nothing.
    std::uint64_t starts_ = 0;
};

} // namespace tandrel::ios
