/*
 * Runs one QR scan from the first camera access to the accepted text. Starting and stopping the
 * camera is queued on the one-thread `queue_`, and the result of a start comes back through
 * `onMain`, where the state the screen reads is changed. Camera codes and picked pictures both end
 * in `accept`, and `finished_` lets just one accepted text or one cancel end the scan. Callbacks
 * that need the controller hold it weakly, so a shared_ptr must own it before `viewDidLoad`, and
 * an answer that comes after it is gone is dropped.
 */
#include "desktop/services/QrScannerController.h"

#include "device/ConnectionTarget.h"
#include "desktop/services/IosQrCode.h"
#include "desktop/services/MainThread.h"
#include "desktop/services/Markers.h"
#include "runtime/Failure.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tandrel::ios {
namespace {

// Preferred in this order only when the provider offers them; otherwise its first type.
constexpr std::array<std::string_view, 4> kImageTypes{"public.png", "public.jpeg", "public.heic", "public.tiff"};

} // namespace

QrScannerController::QrScannerController(QrScannerPlatform platform, std::function<void(const std::string&)> onPayload)
    : platform_(std::move(platform)), onPayload_(std::move(onPayload)), message_(QString::fromUtf8(kInstruction)) {
    // One thread runs the queued work in the order it was queued; a stop queued after a start
    // relies on this to end it.
    queue_.setMaxThreadCount(1);
}

QrScannerController::~QrScannerController() {
    // Queued work holds a plain `this`. `session_` and the flags are declared after `queue_` and
    // so destroyed before it; waiting in the pool's own destructor would be too late.
    queue_.waitForDone();
    if (activeObserver_) {
        platform_.host->removeObserver(*activeObserver_);
    }
}

void QrScannerController::onMain(std::function<void(QrScannerController&)> work) {
    postToMain([weak = weak_from_this(), work = std::move(work)] {
        if (const auto self = weak.lock()) {
            work(*self);
        }
    });
}

void QrScannerController::onQueue(std::function<void(QrScannerController&)> work) {
    // The destructor waits for the queue, so the queue never keeps the controller alive.
    queue_.start([this, work = std::move(work)] { work(*this); });
}

void QrScannerController::setMessage(const char* text) {
    message_ = QString::fromUtf8(text);
    Q_EMIT changed();
}

void QrScannerController::setSettingsVisible(bool visible) {
    if (settingsVisible_ != visible) {
        settingsVisible_ = visible;
        Q_EMIT changed();
    }
}

void QrScannerController::viewDidLoad() {
    // Registered here and not in the constructor, because weak_from_this() is empty until a
    // shared_ptr owns the controller.
    activeObserver_ = platform_.host->observeDidBecomeActive([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->startCamera();
        }
    });
}

void QrScannerController::viewDidAppear() {
    startCamera();
}

void QrScannerController::startCamera() {
    // Several events may ask for a start, such as appearing, becoming active or closing the
    // picker. `configuring_` lets one start be under way at a time.
    if (finished_.load() || configuring_ || backgrounded_) {
        return;
    }
    switch (platform_.camera->authorizationStatus()) {
    case CameraAuthorization::NOT_DETERMINED:
        // The answer itself is ignored: startCamera runs again on the main thread and reads the
        // new status, so a refusal ends in showDenied.
        platform_.camera->requestAccess([weak = weak_from_this()](bool) {
            postToMain([weak] {
                if (const auto self = weak.lock()) {
                    self->startCamera();
                }
            });
        });
        return;
    case CameraAuthorization::AUTHORIZED: {
        setSettingsVisible(false);
        std::shared_ptr<QrCaptureSession> device = platform_.camera->defaultDevice();
        if (device == nullptr) {
            // Set before setMessage, whose changed() then announces both the missing camera and
            // the text.
            cameraShown_ = false;
            setMessage(kNoCamera);
            Markers::emit("TANDREL_QR_CAMERA_UNAVAILABLE");
            return;
        }
        configuring_ = true;
        // Remembers the stop count for cameraConfigured. Example: a start is queued at 0, the
        // window goes to the background (1) and returns while `configuring_` still blocks a new
        // start; 1 != 0 then tells cameraConfigured to start again.
        stopsBeforeStart_ = stopsQueued_;
        onQueue([device](QrScannerController& self) {
            std::exception_ptr failure;
            try {
                if (!self.configured_) {
                    const auto weak = self.weak_from_this();
                    // The session is kept by the controller, so its handlers hold the controller
                    // weakly; a strong reference would form a cycle that keeps both alive.
                    device->configure(
                        [weak](const auto& codes) {
                            if (const auto scanner = weak.lock()) {
                                scanner->codesDetected(codes);
                            }
                        },
                        [weak](std::exception_ptr failure) {
                            if (const auto scanner = weak.lock()) {
                                scanner->cameraStopped(failure);
                            }
                        });
                    // Reached only when configure did not throw. After a failure `configured_`
                    // stays false, and the next start configures a fresh device.
                    self.session_ = device;
                    self.configured_ = true;
                }
                // The scan may have ended while this work waited in the queue; the device is then
                // not opened at all.
                if (!self.finished_.load()) {
                    self.session_->startRunning();
                }
            } catch (...) {
                // Carried to the main thread as a value, because an exception must not leave the
                // pool's thread.
                failure = std::current_exception();
            }
            // The session that runs: a fresh device handle is only configured when none was.
            self.onMain([failure, running = self.session_](QrScannerController& scanner) {
                scanner.cameraConfigured(failure, running);
            });
        });
        return;
    }
    case CameraAuthorization::DENIED:
    case CameraAuthorization::RESTRICTED:
        showDenied();
        return;
    }
}

void QrScannerController::showDenied() {
    setMessage(kDenied);
    // Only where the system has a page that could give the access back.
    setSettingsVisible(static_cast<bool>(platform_.openSettings));
    Markers::emit("TANDREL_QR_CAMERA_DENIED");
}

void QrScannerController::showCameraFailure(std::exception_ptr failure) {
    // Rethrown only to sort it by type: refused access gets the denied text and perhaps the
    // settings button, while anything else, a busy camera included, gets the general failure text.
    try {
        std::rethrow_exception(failure);
    } catch (const CameraAccessDenied&) {
        showDenied();
        return;
    } catch (...) {
    }
    setMessage(kCameraFailed);
    Markers::emit("TANDREL_QR_CAMERA_ERROR detail=" + runtime::typeNameOf(failure));
}

void QrScannerController::cameraConfigured(std::exception_ptr failure, std::shared_ptr<QrCaptureSession> device) {
    // Cleared before any return, since each later start, also the one a few lines below, is turned
    // away while it is set.
    configuring_ = false;
    // Went to the background meanwhile: the stop queued then has ended this start.
    if (backgrounded_) {
        return;
    }
    if (failure) {
        showCameraFailure(failure);
        return;
    }
    // Back in the front before this start came back: the stop queued behind it has undone it.
    if (stopsQueued_ != stopsBeforeStart_) {
        startCamera();
        return;
    }
    // After endScan the sink must not be handed out again, so a start that comes back late leaves
    // the preview alone.
    if (!finished_.load() && !previewShown_) {
        if (previewSink_ != nullptr && device != nullptr) {
            device->setPreview(previewSink_);
            previewSession_ = std::move(device);
        }
        previewShown_ = true;
        Q_EMIT changed();
    }
}

void QrScannerController::cameraStopped(std::exception_ptr failure) {
    if (finished_.load()) {
        return;
    }
    // `configured_` stays true, so the next start reuses the same session and only calls
    // startRunning.
    setPreviewShown(false);
    showCameraFailure(failure);
}

void QrScannerController::enterForeground() {
    backgrounded_ = false;
    startCamera();
}

void QrScannerController::setPreviewSink(QVideoSink* sink) {
    // Only stored here. cameraConfigured passes it on when it turns the preview from hidden to
    // shown, so a sink set while the preview is shown waits for the next such start.
    previewSink_ = sink;
}

void QrScannerController::setPreviewShown(bool shown) {
    if (previewShown_ != shown) {
        previewShown_ = shown;
        Q_EMIT changed();
    }
}

void QrScannerController::enterBackground() {
    if (finished_.load()) {
        return;
    }
    // The device is let go of while nobody looks; coming back to the front starts it again.
    backgrounded_ = true;
    setPreviewShown(false);
    ++stopsQueued_;
    onQueue([](QrScannerController& self) {
        if (self.session_ != nullptr) {
            self.session_->stopRunning();
        }
    });
}

void QrScannerController::codesDetected(const std::vector<std::optional<std::string>>& codes) {
    // Only the first code counts: for a list of {none, "text"} nothing is accepted.
    if (!codes.empty() && codes.front()) {
        accept(*codes.front());
    }
}

void QrScannerController::accept(const std::string& payload) {
    if (finished_.load()) {
        return;
    }
    try {
        // Parsed only as a test, and the result is dropped; the caller gets the original text. A
        // text that fails changes the message and leaves the scan running.
        device::ConnectionTarget::parse(payload);
    } catch (const std::exception&) {
        setMessage(kInvalidCode);
        Markers::emit("TANDREL_QR_INVALID");
        return;
    }
    bool expected = false;
    // The one step that ends the scan. Of two calls, be they accepts or an accept and a cancel,
    // the first turns false to true and the other returns without a dismissal.
    if (!finished_.compare_exchange_strong(expected, true)) {
        return;
    }
    endScan();
    Markers::emit("TANDREL_QR_DECODED");
    // The handler and the text are copied into the completion, so delivery does not depend on the
    // controller still existing.
    platform_.host->dismiss(*this, [onPayload = onPayload_, payload] { onPayload(payload); });
}

void QrScannerController::cancelScan() {
    bool expected = false;
    if (!finished_.compare_exchange_strong(expected, true)) {
        return;
    }
    endScan();
    Markers::emit("TANDREL_QR_CANCELLED");
    // With an empty completion `onPayload_` is never called after a cancel.
    platform_.host->dismiss(*this, {});
}

void QrScannerController::endScan() {
    if (activeObserver_) {
        // Emptied as it is removed, so the destructor does not remove the same observer again.
        platform_.host->removeObserver(*std::exchange(activeObserver_, std::nullopt));
    }
    // The screen with the preview's sink goes after this; no frame may reach it then.
    if (const auto shown = std::exchange(previewSession_, nullptr)) {
        shown->setPreview(nullptr);
    }
    onQueue([](QrScannerController& self) {
        if (self.session_ != nullptr) {
            self.session_->stopRunning();
        }
    });
}

void QrScannerController::chooseImage() {
    Markers::emit("TANDREL_QR_PICKER_OPENED");
    // The camera rests while the picker is open; pickerFinished starts it again, with or without a
    // picture.
    onQueue([](QrScannerController& self) {
        if (self.session_ != nullptr) {
            self.session_->stopRunning();
        }
    });
    platform_.picker->present([weak = weak_from_this()](QrImagePicker::Results results) {
        if (const auto self = weak.lock()) {
            self->pickerFinished(std::move(results));
        }
    });
}

void QrScannerController::pickerFinished(QrImagePicker::Results results) {
    Markers::emit("TANDREL_QR_IMAGE_SELECTED count=" + std::to_string(results.size()));
    std::shared_ptr<PickedImage> first = results.empty() ? nullptr : results.front();
    // The camera restart and the picture's loading wait until the picker is off the screen. An
    // empty result only restarts the camera.
    platform_.picker->dismiss([weak = weak_from_this(), first] {
        const auto self = weak.lock();
        if (self == nullptr) {
            return;
        }
        self->startCamera();
        if (first != nullptr) {
            self->loadPicked(first);
        }
    });
}

void QrScannerController::loadPicked(const std::shared_ptr<PickedImage>& image) {
    const auto types = image->typeIdentifiers();
    // Walks the provider's list, so its order decides among the known types: {"public.heic",
    // "public.png"} loads the HEIC data.
    const auto preferred = std::find_if(types.begin(), types.end(), [](const std::string& type) {
        return std::find(kImageTypes.begin(), kImageTypes.end(), type) != kImageTypes.end();
    });
    if (types.empty()) {
        setMessage(kUnreadablePicture);
        return;
    }
    const std::string type = preferred != types.end() ? *preferred : types.front();
    image->loadData(type, [weak = weak_from_this()](std::optional<std::vector<std::uint8_t>> data, bool failed) {
        // The provider's thread: decoding stays off the main thread.
        std::optional<std::string> text;
        // A failed load or a decoder exception leaves `text` empty, so the user sees the same
        // message as for a picture without a code; only the marker tells them apart.
        try {
            if (!data || failed) {
                throw runtime::StateError("image load failed");
            }
            text = decodeQrData(*data);
        } catch (const std::exception& failure) {
            Markers::emit("TANDREL_QR_IMAGE_ERROR detail=" + std::string(runtime::typeNameOf(failure)));
        }
        postToMain([weak, text] {
            if (const auto self = weak.lock()) {
                self->pictureDecoded(text);
            }
        });
    });
}

void QrScannerController::pictureDecoded(std::optional<std::string> text) {
    if (!text) {
        setMessage(kNoCodeInPicture);
        return;
    }
    // The camera runs again meanwhile and may have ended the scan first; accept then ignores this
    // text.
    accept(*text);
}

void QrScannerController::openCameraSettings() {
    if (platform_.openSettings) {
        platform_.openSettings();
    }
}

} // namespace tandrel::ios
