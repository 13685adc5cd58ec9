#pragma once

#include "runtime/Failure.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the QR scanner needs of the platform: the window it is shown in, a camera and an image
// picker. The app gives the desktop's own (DesktopQrPlatform.h); tests give fakes.
class QVideoSink;

namespace tandrel::ios {

class QrScannerController;

enum class CameraAuthorization { NOT_DETERMINED, RESTRICTED, DENIED, AUTHORIZED };

// The camera cannot be opened for lack of access: the user is not in the device's group, or the
// system refused it. The scanner shows this as refused access, not as a broken camera.
class CameraAccessDenied : public runtime::Failure {
public:
    using Failure::Failure;
    std::string_view typeName() const noexcept override { return "CameraAccessDenied"; }
};

// Another program holds the camera.
class CameraBusy : public runtime::Failure {
public:
    using Failure::Failure;
    std::string_view typeName() const noexcept override { return "CameraBusy"; }
};

// The camera could not start, or stopped delivering pictures.
class CameraFailed : public runtime::Failure {
public:
    using Failure::Failure;
    std::string_view typeName() const noexcept override { return "CameraFailed"; }
};

// A camera's capture session for QR codes. configure, startRunning and stopRunning run on the
// scanner's serial camera queue; detected codes reach `onCodes` on the main thread, in the
// camera's order, none for a code without a text.
class QrCaptureSession {
public:
    using CodesHandler = std::function<void(const std::vector<std::optional<std::string>>& codes)>;
    // A camera that fails while it runs has stopped and let the device go; the failure comes on
    // the main thread.
    using FailureHandler = std::function<void(std::exception_ptr failure)>;

    virtual ~QrCaptureSession() = default;
    // Adds the camera's input and a QR output; a failure throws ("camera input unavailable",
    // "camera output unavailable", or one of the camera failures above) and leaves the session
    // as it was.
    virtual void configure(CodesHandler onCodes, FailureHandler onFailure) = 0;
    // Opens the device and starts it; a running session stays as it is.
    virtual void startRunning() = 0;
    // Stops the camera and lets the device go, so that its light goes off and others may use it.
    virtual void stopRunning() = 0;
    // Main thread, after a successful configuration: the sink that shows the camera's picture,
    // or none to show it nowhere. The sink must outlive its use or be taken back with none.
    virtual void setPreview(QVideoSink* sink) = 0;
};

class QrCamera {
public:
    virtual ~QrCamera() = default;
    virtual CameraAuthorization authorizationStatus() = 0;
    // Asks the user; the answer comes on any thread.
    virtual void requestAccess(std::function<void(bool granted)> onAnswer) = 0;
    // A session on the default video camera; none when the device has no camera.
    virtual std::unique_ptr<QrCaptureSession> defaultDevice() = 0;
};

// One picked picture: the type identifiers its data is offered in, in the provider's order, and
// the data in one of them.
class PickedImage {
public:
    // Called once, on a thread of the provider's own: the data, or none with an error flag.
    using DataHandler = std::function<void(std::optional<std::vector<std::uint8_t>> data, bool failed)>;

    virtual ~PickedImage() = default;
    virtual std::vector<std::string> typeIdentifiers() const = 0;
    virtual void loadData(const std::string& typeIdentifier, DataHandler done) = 0;
};

// The image picker shown over the scanner: one picture at most, images only.
class QrImagePicker {
public:
    using Results = std::vector<std::shared_ptr<PickedImage>>;

    virtual ~QrImagePicker() = default;
    // Shows the picker; `onFinished` comes on the main thread when the user closed it, with no
    // result when nothing was chosen.
    virtual void present(std::function<void(Results)> onFinished) = 0;
    // Takes the closed picker off the screen, then calls `completion` on the main thread.
    virtual void dismiss(std::function<void()> completion) = 0;
};

// The app's window as the scanner's presenter.
class QrScannerHost {
public:
    virtual ~QrScannerHost() = default;
    // A key window with a root view that presents nothing else right now.
    virtual bool canPresent() = 0;
    // Shows the scanner full screen over the root view; the host calls its viewDidLoad, then
    // viewDidAppear once it is on screen, and its layout whenever the window's size changes.
    virtual void present(std::shared_ptr<QrScannerController> scanner) = 0;
    // Takes the scanner off the screen, then calls `completion` (may be empty) on the main thread.
    virtual void dismiss(QrScannerController& scanner, std::function<void()> completion) = 0;
    // Calls `onActive` on the main thread each time the application becomes active, until the
    // returned observer is removed.
    virtual std::int64_t observeDidBecomeActive(std::function<void()> onActive) = 0;
    virtual void removeObserver(std::int64_t observer) = 0;
};

struct QrScannerPlatform {
    std::shared_ptr<QrScannerHost> host;
    std::shared_ptr<QrCamera> camera;
    std::shared_ptr<QrImagePicker> picker;
    // Opens the app's page in the system settings (the computer mode's openSettings); none where
    // the system has no page that could grant camera access, and then no settings button shows.
    std::function<void()> openSettings;
};

} // namespace tandrel::ios
